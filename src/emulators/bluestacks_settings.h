#pragma once
// Reading and editing settings of BlueStacks' bluestacks.conf byte for byte.
// BlueStacks owns the file: an edit changes only the bytes of the value it
// concerns, keeps each line's own line break, keeps a one-time backup of the
// state before the program's first change, and compares the file right
// before and right after it writes.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The whole file as bytes. core::OsError when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// Where one setting line of a key stands in the content: the line from its
// start up to and including its line break.
struct SettingLine {
    std::size_t line_begin = 0;   // the line's first byte
    std::size_t value_begin = 0;  // after the blanks that follow "="
    std::size_t value_end = 0;    // where the line break begins
    std::size_t line_end = 0;     // after the line break
    std::string line_break;       // "\r\n", "\n" or empty at the end of the content
};

// Every line "key = value" of the key: the value quoted and followed at once by
// the line break, or else every byte up to the next CR or LF. Blanks around "="
// never cross a line break, so an empty value never swallows the next line. A
// line that ends in a CR without LF is no setting line.
std::vector<SettingLine> bluestacks_setting_lines(const std::string& data, const std::string& key);

// The value of the one quoted setting `key = "value"` (UTF-8, invalid bytes
// replaced), or no value when the key does not stand in the content.
// core::RuntimeError "BlueStacks setting KEY is ambiguous" for two or more quoted
// settings, "BlueStacks setting KEY cannot be read" when the key stands on a line
// but no quoted value can be read there. std::invalid_argument for a non-ASCII key.
std::optional<std::string> _bluestacks_conf_get(const std::string& data, const std::string& key);

// New content in which `key` has `value` between double quotes; every other byte
// stays. A missing key is appended as a line of its own, with CR LF when the
// content uses CR LF anywhere, else LF. core::RuntimeError (ambiguous) for two or
// more setting lines of the key.
std::string _bluestacks_conf_set(const std::string& data, const std::string& key, const std::string& value);

// Whether the content lists the custom resolution width x height, selects it for
// the instance and gives the instance that framebuffer size and density.
bool bluestacks_resolution_configured(const std::string& data, const std::string& instance, int width = 960,
                                      int height = 540, int dpi = 160);

// Lists and selects the custom resolution for the instance in the file at
// `path`. Answers whether the file changed. core::RuntimeError with the user's
// sentence when the file changes under the edit; core::OsError from the file system.
bool save_bluestacks_custom_resolution(const std::filesystem::path& path, const std::string& instance,
                                       int width = 960, int height = 540, int dpi = 160);

// Called by the two edits at each stage of their write protocol, for tests that
// change the file at that moment: "before-write" (the backup is in place, the
// guard read comes next) and "after-write" (the check read comes next). Empty
// by default.
using ConfigEditObserver = std::function<void(const std::string& stage, const std::filesystem::path& path)>;
void set_config_edit_observer(ConfigEditObserver observer);

// Sets the gameplay-ads flag of the file at `path` to "0" by writing that one
// byte. Answers whether the file changed. Errors as above.
bool save_bluestacks_ads_off(const std::filesystem::path& path);

}  // namespace emulators
