#pragma once
// Reading and editing settings of BlueStacks' bluestacks.conf byte for byte.
// BlueStacks owns the file: an edit changes only the bytes of the value it
// concerns, keeps each line's own line break, keeps a one-time backup of the
// state before the program's first change, compares the file right before it
// writes through the same open file it writes through, then confirms that the
// path still names that file and holds what was written.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "emulators/bluestacks_config.h"

namespace emulators {

// Side files beside the configuration file: its own name followed by these.
inline constexpr const char* RESOLUTION_BACKUP_SUFFIX = ".veradin-resolution-backup";
inline constexpr const char* ADS_BACKUP_SUFFIX = ".veradin-ads-backup";
inline constexpr const char* SETTINGS_MARKER_SUFFIX = ".veradin-settings-restart.json";
inline constexpr const char* OLDER_MARKER_SUFFIX = ".veradin-ads-restart.json";
// What the settings marker holds, exactly (no line break at the end).
inline constexpr const char* SETTINGS_MARKER_CONTENT = "{\"restart_required\": true}";

// "<folder>/<name><suffix>" for the configuration file at `config`.
std::filesystem::path side_file(const std::filesystem::path& config, const char* suffix);

// How long an edit or a reading waits while another program holds the file:
// BlueStacks writes it now and then, and another copy of this program may be
// editing it.
inline constexpr double CONFIG_IN_USE_WAIT_SECONDS = 5.0;

// The whole file as bytes. core::OsError when it cannot be read;
// core::RuntimeError "Another program kept PATH in use ..." when another
// program held it for longer than CONFIG_IN_USE_WAIT_SECONDS.
std::string read_file_bytes(const std::filesystem::path& path);

// Finds out, without changing it, whether this program may write the file:
// a file under a folder that only administrators may change can often be read
// but not written. core::OsError "PATH cannot be written: REASON" when not. A
// file another program holds open for now counts as writable.
void check_config_writable(const std::filesystem::path& path);

// Whether an error code (errno) says that the system refused access, rather
// than that the file is missing or busy.
bool access_refused(int code);

// What the user can do about a file or folder this program may not write, as
// the sentence's end: ". Clear the Read-only attribute in the file's Properties"
// for a file marked read-only, ". Run this program as administrator, or give
// your Windows user permission to WHAT" for access refused, else nothing.
std::string unwritable_advice(const core::OsError& error, const std::string& what);

// Said of a restart that failed before it stopped or changed anything.
inline constexpr const char* NOTHING_CHANGED_BEFORE_RESTART = "; BlueStacks was not stopped and nothing was changed";

// Before BlueStacks is stopped for a restart: applies the restart's patch to
// the content in memory and, when it changes the file, finds out that the file
// can be written; a file the patch cannot change, or may not write, would
// otherwise stop BlueStacks at every Start only to fail. Fails with the
// reason, NOTHING_CHANGED_BEFORE_RESTART and unwritable_advice.
void check_restart_patch(const std::filesystem::path& path, const std::string& instance, bool change_resolution);

// The value of the one readable line `key = "value"` of the key (UTF-8, invalid
// bytes replaced), or no value when the key stands on no line (see
// bluestacks_key_lines). core::RuntimeError "BlueStacks setting KEY is ambiguous"
// for two or more readable lines, UnreadableSetting "BlueStacks setting KEY cannot
// be read" when the key stands only on lines that are not readable.
// std::invalid_argument for a non-ASCII key.
std::optional<std::string> _bluestacks_conf_get(const std::string& data, const std::string& key);

// New content in which `key` has `value` between double quotes; every other byte
// stays, each line's own ending included. The one line of the key that a reading
// finds gets the value (an unquoted value, or what follows a quoted one, is
// replaced); a missing key is appended as a line of its own, with CR LF when the
// content uses CR LF anywhere, else LF. core::RuntimeError (ambiguous) for two or
// more lines of the key; UnreadableSetting when a reading of the new content
// would not give the value back (a line cut by a lone CR), so the key is never
// written twice nor written where no reading finds it.
std::string _bluestacks_conf_set(const std::string& data, const std::string& key, const std::string& value);

// The content with the gameplay-ads flag "0", or no value when it already is.
// Fails as bluestacks_ads_value does.
std::optional<std::string> bluestacks_ads_off_content(const std::string& data);

// The content with the custom resolution listed and selected for the instance,
// as save_bluestacks_custom_resolution writes it. Fails as _bluestacks_conf_get
// and _bluestacks_conf_set do.
std::string bluestacks_custom_resolution_content(const std::string& data, const std::string& instance,
                                                 int width = 960, int height = 540, int dpi = 160);

// Whether the content lists the custom resolution width x height, selects it for
// the instance and gives the instance that framebuffer size and density.
bool bluestacks_resolution_configured(const std::string& data, const std::string& instance, int width = 960,
                                      int height = 540, int dpi = 160);

// Lists and selects the custom resolution for the instance in the file at
// `path`. Answers whether the file changed. core::RuntimeError with the user's
// sentence when the file changes under the edit; core::OsError from the file system.
bool save_bluestacks_custom_resolution(const std::filesystem::path& path, const std::string& instance,
                                       int width = 960, int height = 540, int dpi = 160);

// The edits open the file for writing through a share mode that keeps other
// writers out (Windows) or a lock that other copies of this program take too,
// and wait up to CONFIG_IN_USE_WAIT_SECONDS for another holder (core::RuntimeError
// "Another program kept PATH in use ..." after that).
//
// Called by the two edits at each stage of their write protocol, for tests that
// change the file at that moment: "before-write" (the backup is in place, the
// file is opened and its check read comes next), "checked" (the check read
// through the open file matched, the write through it comes next) and
// "after-write" (the file is closed, the read that confirms it comes next).
// Empty by default.
using ConfigEditObserver = std::function<void(const std::string& stage, const std::filesystem::path& path)>;
void set_config_edit_observer(ConfigEditObserver observer);

// Sets the gameplay-ads flag of the file at `path` to "0" by writing that one
// byte. Answers whether the file changed. Errors as above.
bool save_bluestacks_ads_off(const std::filesystem::path& path);

// Writes the settings marker beside the configuration file, replacing one that
// is there. core::OsError "MARKER cannot be written: REASON" when it cannot.
void write_settings_marker(const std::filesystem::path& config);

}  // namespace emulators
