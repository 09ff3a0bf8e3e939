#pragma once
// The store's exact text form: what Python's json.dumps writes by default
// (", " and ": " separators, ASCII only, \uXXXX escapes, one line).
#include <nlohmann/json.hpp>
#include <string>

namespace core {

using Json = nlohmann::ordered_json;

std::string dump_json_text(const Json& value);

// Parses store text; throws DecodeError with the parser's reason.
Json parse_json_text(const std::string& text);

}  // namespace core
