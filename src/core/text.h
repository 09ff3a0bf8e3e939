#pragma once
// Small text helpers shared by every subsystem. Texts are UTF-8.
#include <string>

namespace core {

// Bytes read as UTF-8, invalid sequences replaced by U+FFFD.
std::string utf8_text(const std::string& bytes);

// Leading and trailing white space removed (Unicode white space, as Python's strip).
std::string trimmed(const std::string& text);

// Lower case, Unicode-aware.
std::string lowered(const std::string& text);

}  // namespace core
