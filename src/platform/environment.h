#pragma once
// The process environment and the paths built from it, as UTF-8 text. On
// Windows the environment is read and written as UTF-16 and every path is built
// from wide text, so a folder such as C:\Users\Café on PATH or in PROGRAMDATA
// is found like any other (the ANSI bytes of getenv would lose or garble it).
// Standard C++ only: the Win32 build compiles this too.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The value of an environment variable, UTF-8; no value when it is not set.
std::optional<std::string> environment_value(const std::string& name);
// Sets a variable of this process (no value removes it); programs it starts inherit it.
void set_environment_value(const std::string& name, const std::optional<std::string>& value);

// %NAME%, $NAME and ${NAME} replaced by the variable's value; a reference to a
// variable that is not set stays as written.
std::string expand_environment_references(const std::string& text);

// A path from UTF-8 text. Never fails: bytes that are not UTF-8 are replaced
// on Windows, kept as they are elsewhere.
std::filesystem::path path_from_utf8(const std::string& text);
// The UTF-8 text of a path.
std::string path_to_utf8(const std::filesystem::path& path);

// The folders of PATH in order, empty entries left out.
std::vector<std::filesystem::path> path_folders();

// The standard program lookup: `name` in the working directory, then in each
// folder of PATH. A regular file counts (elsewhere than Windows it must also be
// executable). A folder that cannot be examined is passed over; never fails.
std::optional<std::filesystem::path> find_program(const std::string& name);

}  // namespace platform
