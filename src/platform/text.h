#pragma once
// Text helpers that the Win32 build needs without Qt: on Windows they use the
// system's own Unicode tables.
#include <string>

namespace platform {

// UTF-8 text in lower case (É becomes é).
std::string lower_case(const std::string& text);

// The form in which Windows compares two paths: letter case ignored, "/" read
// as "\", repeated separators and "." steps removed. Equal keys, same path.
std::string windows_path_key(const std::string& path);

}  // namespace platform
