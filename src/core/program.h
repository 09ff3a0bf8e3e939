#pragma once
// Runs external programs: an argument list (never a shell), a bound, and a
// kill when the bound runs out.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core {

struct ProgramResult {
    int exit_code = 0;
    std::string out;  // raw bytes of standard output
    std::string err;  // raw bytes of standard error
};

struct RunOptions {
    // Seconds; no value waits without a limit.
    std::optional<double> timeout;
    // Throw ExternalProgramError for a non-zero exit status.
    bool check = false;
    std::optional<std::filesystem::path> working_directory;
    std::string input;  // written to standard input, which is then closed
    // Bytes of standard output and error together, read as they come: past
    // them the program is ended and RuntimeError raised. No value: no limit.
    std::optional<size_t> max_output;
    // Variables set (or, with no value, removed) in the child's environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

// Runs the program and waits for it. Throws OsError when it cannot be started,
// ExternalProgramError on time-out (after killing it) or, with `check`, on a
// non-zero exit status.
ProgramResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const RunOptions& options = {});

// Starts the program and does not wait for it. Answers its pid; throws OsError
// when it cannot be started.
long long start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::optional<std::filesystem::path>& working_directory = {});

// The command as one line, for messages only (never run).
std::string command_text(const std::filesystem::path& program, const std::vector<std::string>& args);

// A number of seconds as a message shows it: 5, 0.5.
std::string seconds_text(double seconds);

}  // namespace core
