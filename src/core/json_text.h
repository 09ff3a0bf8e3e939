#pragma once
// The store's exact text form: what Python's json.dumps writes by default
// (", " and ": " separators, ASCII only, \uXXXX escapes, one line), and a
// reader that takes what json.loads takes and refuses, with a sentence naming
// the member, whatever it could not give back unchanged.
#include <nlohmann/json.hpp>
#include <string>

namespace core {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that is read or written. Deeper
// text is refused before it is parsed any further, so no reader or writer
// recurses without a bound.
inline constexpr int MAX_JSON_DEPTH = 500;

// The text form of a value. Texts are read as UTF-8; bytes that are not (a
// surrogate, a code point above U+10FFFF, a cut or overlong sequence) are
// written as U+FFFD, as the reader would read them. RuntimeError when the
// value nests deeper than MAX_JSON_DEPTH.
std::string dump_json_text(const Json& value);

// Parses JSON text as Python's json.loads does, NaN, Infinity and -Infinity
// included, a leading UTF-8 byte-order mark skipped. DecodeError, whose
// sentence begins with `source`, for text that is not JSON, that nests deeper
// than MAX_JSON_DEPTH, that is not UTF-8, or that holds what this program could
// not write back as it stands: a member name twice in one object (naming the
// member and where the second stands), a whole number beyond 64 bits, a number
// a double cannot hold, a lone surrogate escape. Objects are built in linear time.
Json parse_json_text(const std::string& text, const std::string& source = "The emulator store");

// One UTF-8 sequence at s[i], advancing i: the code point, or U+FFFD for the
// longest prefix of a well-formed sequence (at least one byte) that is not one.
char32_t next_code_point(const std::string& s, size_t& i);

}  // namespace core
