#pragma once
// The LDPlayer console program (ldconsole.exe, or dnconsole.exe under its
// second name): finding it, running it, its instance list and setting an
// instance's display. Every console run is an argument list, never a shell.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace emulators {

inline constexpr double LDPLAYER_CONSOLE_TIMEOUT = 15.0;

// Console output as text: the system's default code page, undecodable bytes
// replaced, every line break read as "\n".
std::string decode_console_text(const std::string& bytes);

// Whether console output names an error: a line that begins (after blanks) with
// the word error, failed or invalid, or "permission denied" anywhere; case ignored.
bool console_output_reports_error(const std::string& text);

// Runs the console with `args` and waits at most `timeout_seconds` (15 s).
// Answers standard output as text. core::OsError when it cannot start;
// core::ExternalProgramError on a non-zero exit or the time-out; core::RuntimeError
// carrying standard output + standard error, trimmed, when that output names an error.
std::string ldplayer_console_command(const std::string& console, const std::vector<std::string>& args,
                                     double timeout_seconds = LDPLAYER_CONSOLE_TIMEOUT);

// The console's path, or no value: LDPLAYER_CONSOLE, then ldconsole.exe and
// dnconsole.exe in the working directory and on PATH, then the fixed folders of
// drives C:, D: and E:, then beside the running player programs that PowerShell
// reports (bounded to 8 s). Searches afresh on every call and never fails.
std::optional<std::string> find_ldconsole();

// The 24 fixed candidate paths, drive first, then folder, then file name; the
// drives this system has (see platform::drive_root).
std::vector<std::filesystem::path> ldconsole_fixed_paths();

// The names the console's "list" command prints (split at white space), or an
// empty list with a line on standard output. Never fails.
std::vector<std::string> get_ldplayer_instances();

// "modify --index I --resolution W,H,DPI" through the given console, or the one
// find_ldconsole finds; core::RuntimeError "LDPlayer console was not found"
// without one. Console failures pass unchanged. Answers the console's output.
std::string set_ldplayer_resolution(long long instance_index, int width = 960, int height = 540, int dpi = 160,
                                    const std::optional<std::string>& console = std::nullopt);

// The consoles to try for a running player: ldconsole.exe and dnconsole.exe beside
// its program, then find_ldconsole's; only regular files, each text once, in order.
std::vector<std::string> ldplayer_console_candidates(const std::filesystem::path& player_program);

// One row of the console's "list2" output.
struct LdplayerRow {
    long long index = 0;
    std::string name;  // as printed, not trimmed
    long long top = 0;
    long long render = 0;
    long long running = 0;
    long long pid = 0;
    long long vm_pid = 0;
    bool operator==(const LdplayerRow&) const = default;
};

// A console integer: decimal, optionally signed, blanks around it allowed.
std::optional<long long> parse_console_int(const std::string& field);
// A line split at every comma.
std::vector<std::string> split_list2_fields(const std::string& line);
// A row from a line of at least seven fields whose fields 0 and 2 to 6 are integers.
std::optional<LdplayerRow> parse_list2_row(const std::string& line);
// The rows of a whole "list2" output, in order; other lines are skipped.
std::vector<LdplayerRow> parse_list2(const std::string& output);

// A path as the program shows it: normalised, with the system's separators.
std::string console_path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(const std::string& text);

}  // namespace emulators
