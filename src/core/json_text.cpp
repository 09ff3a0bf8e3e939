/*
 * Writes a JSON value as one line of ASCII text and reads such text back. On the writing side,
 * dump walks the value recursively and appends to a single string. On the reading side, a Parser
 * moves one index, p_, forward through the text while path_ records the members and elements
 * around it, so that a refusal can name the spot. Both sides decode UTF-8 with next_code_point and
 * so agree on what is malformed: the writer replaces it, the reader refuses it. Both also stop at
 * the same nesting depth.
 */
#include "core/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/errors.h"

namespace core {

// The caller must pass i < s.size(), since the first byte is read unchecked. On a malformed
// sequence i stops at the byte that broke it, which is then decoded afresh: E2 82 41 gives one
// U+FFFD and then 'A'.
char32_t next_code_point(const std::string& s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(s[k])); };
    const unsigned b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms. They end in the last
    // branch, together with stray continuation bytes and F5 to FF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        // One byte is consumed even here, or a loop that relies on i advancing would not end.
        ++i;
        return 0xFFFD;
    }
    size_t k = i + 1;
    for (int n = 1; n < len; ++n, ++k) {
        if (k >= s.size() || byte(k) < lo || byte(k) > hi) {
            i = k;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(k) & 0x3F);
        // The narrowed range applies to the second byte alone; later bytes may be anything from 80
        // to BF.
        lo = 0x80;
        hi = 0xBF;
    }
    i = k;
    return cp;
}

namespace {

void append_u(std::string& out, unsigned unit) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04x", unit);
    out += buf;
}

// The caller must have ruled out surrogates, which would be encoded here like any other three-byte
// value. For U+00E9, 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void dump_string(std::string& out, const std::string& s) {
    out += '"';
    // There is no increment because next_code_point advances i. The continue statements in the
    // switch go on with this loop, past the range tests below.
    for (size_t i = 0; i < s.size();) {
        const char32_t cp = next_code_point(s, i);
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (cp >= 0x20 && cp <= 0x7E) {
            out += static_cast<char>(cp);
        } else if (cp > 0xFFFF) {
            const char32_t v = cp - 0x10000;
            append_u(out, 0xD800 + static_cast<unsigned>(v >> 10));
            append_u(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
        } else {
            append_u(out, static_cast<unsigned>(cp));
        }
    }
    out += '"';
}

// Python's float repr: shortest round-trip digits, fixed notation for
// exponents from -4 to 15, else d.ddde+XX; whole numbers keep ".0".
void dump_float(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "Infinity" : "-Infinity";
        return;
    }
    char buf[64];
    // Without a precision argument to_chars yields the fewest digits that read back as the same
    // double; the rest of the function only rearranges them.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string sign;
    if (!sci.empty() && sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const auto epos = sci.find('e');
    std::string mantissa = sci.substr(0, epos);
    const int exp = std::stoi(sci.substr(epos + 1));
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // 125.0 arrives as 1.25e+02, so digits is "125", exp is 2 and decpt is 3: the point stands
    // after the third digit.
    const int decpt = exp + 1;  // position of the decimal point in digits
    std::string text;
    // decpt is one more than the exponent, so this admits exponents -4 to 15. 0.0001 has decpt -3
    // and becomes "0." + "000" + "1", while 1e16 has decpt 17 and takes the other branch.
    if (decpt > -4 && decpt <= 16) {
        if (decpt <= 0) {
            text = "0." + std::string(static_cast<size_t>(-decpt), '0') + digits;
        } else if (static_cast<size_t>(decpt) >= digits.size()) {
            // The ".0" keeps a whole double a float when it is read again; without it the reader
            // would return an integer.
            text = digits + std::string(static_cast<size_t>(decpt) - digits.size(), '0') + ".0";
        } else {
            text = digits.substr(0, static_cast<size_t>(decpt)) + "." + digits.substr(static_cast<size_t>(decpt));
        }
    } else {
        text = digits.substr(0, 1);
        if (digits.size() > 1) text += "." + digits.substr(1);
        const int e = decpt - 1;
        char ebuf[16];
        // The exponent has at least two digits, as in 1e-05, and three where it needs them, as in
        // 1e+300.
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
        text += ebuf;
    }
    out += sign + text;
}

[[noreturn]] void too_deep_to_write() {
    throw RuntimeError("The emulator store cannot hold arrays and objects nested deeper than " +
                       std::to_string(MAX_JSON_DEPTH) + " levels.");
}

// depth is the number of arrays and objects already open around v. The test precedes each opening
// bracket, so 500 nested levels are written and the 501st throws, which matches the limit in
// enter.
void dump(std::string& out, const Json& v, int depth) {
    switch (v.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
        case Json::value_t::number_float: dump_float(out, v.get<double>()); break;
        case Json::value_t::string: dump_string(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            if (depth >= MAX_JSON_DEPTH) too_deep_to_write();
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ", ";
                first = false;
                dump(out, e, depth + 1);
            }
            out += ']';
            break;
        }
        case Json::value_t::object: {
            if (depth >= MAX_JSON_DEPTH) too_deep_to_write();
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ", ";
                first = false;
                // Member names go through the same escaping as string values, which keeps them
                // ASCII too.
                dump_string(out, it.key());
                out += ": ";
                dump(out, it.value(), depth + 1);
            }
            out += '}';
            break;
        }
        // The library's remaining types, binary and discarded, have no JSON text and become null.
        default: out += "null"; break;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A recursive-descent reader with the grammar and messages of Python's json
// module. Nesting is counted before each descent.
class Parser {
public:
    Parser(const std::string& text, const std::string& source) : s_(text), source_(source) {}

    Json document() {
        // compare on a text shorter than three bytes just reports a difference, so an empty text
        // passes on to value and fails there with "Expecting value".
        if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) p_ = 3;
        skip_blanks();
        Json v = value(0);
        skip_blanks();
        // The text must hold exactly one value. This also catches what a literal or number left
        // behind: in "nullx" take accepts null and the x is reported here.
        if (p_ != s_.size()) syntax("Extra data", p_);
        return v;
    }

private:
    using Members = Json::object_t::Container;

    // "line L column C" of a byte of the text.
    std::string place(size_t at) const {
        size_t line = 1, column = 1;
        for (size_t i = 0; i < at && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return "line " + std::to_string(line) + " column " + std::to_string(column);
    }

    [[noreturn]] void syntax(const char* what, size_t at) const {
        throw DecodeError(source_ + " is not valid JSON: " + what + ": " + place(at) + ".");
    }

    // A value that could not be written back as it stands.
    [[noreturn]] void unkept(const std::string& what, bool in_member_name = false) const {
        // A member name is read before it is pushed onto path_, so for a bad name the path ends at
        // the enclosing object; for a bad value it ends at the value itself. Array elements appear
        // by index, as in list/0/name.
        std::string where;
        if (path_.empty()) {
            where = in_member_name ? "A member name of the top-level object" : "The top-level value";
        } else {
            std::string joined;
            for (const auto& part : path_) joined += (joined.empty() ? "" : "/") + part;
            where = (in_member_name ? "A member name in the member " : "The member ") + joined;
        }
        throw DecodeError(source_ + " cannot be read as it stands. " + where + " " + what + ".");
    }

    void skip_blanks() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
    }

    // Moves p_ only on a full match, so after a failed attempt the error still points at the start
    // of the word. The character after the word is left for the caller to judge.
    bool take(const char* word) {
        const size_t n = std::char_traits<char>::length(word);
        if (s_.compare(p_, n, word) != 0) return false;
        p_ += n;
        return true;
    }

    // Expects blanks to be skipped already. depth counts the containers open around this value; an
    // array or object receives its own level, one more. A case that does not match breaks out to
    // the common error at the end.
    Json value(int depth) {
        if (p_ >= s_.size()) syntax("Expecting value", p_);
        switch (s_[p_]) {
            case '"': return string(false);
            case '{': return object(depth + 1);
            case '[': return array(depth + 1);
            case 'n':
                if (take("null")) return nullptr;
                break;
            case 't':
                if (take("true")) return true;
                break;
            case 'f':
                if (take("false")) return false;
                break;
            case 'N':
                if (take("NaN")) return std::numeric_limits<double>::quiet_NaN();
                break;
            case 'I':
                if (take("Infinity")) return std::numeric_limits<double>::infinity();
                break;
            case '-':
                if (take("-Infinity")) return -std::numeric_limits<double>::infinity();
                // number relies on this test: a minus sign reaches it only with a digit behind it.
                if (p_ + 1 < s_.size() && is_digit(s_[p_ + 1])) return number();
                break;
            default:
                if (is_digit(s_[p_])) return number();
                break;
        }
        syntax("Expecting value", p_);
    }

    void enter(int depth) const {
        if (depth > MAX_JSON_DEPTH)
            throw DecodeError(source_ + " nests arrays and objects deeper than " + std::to_string(MAX_JSON_DEPTH) +
                              " levels.");
    }

    // Starts with p_ on the opening brace. An exception leaves path_ as it is, which does no harm
    // because parsing ends there.
    Json object(int depth) {
        enter(depth);
        ++p_;
        Json result = Json::object();
        // ordered_json keeps its members in a vector, and its own insertion searches that vector
        // for the key each time. Appending to the underlying container avoids the search, so the
        // duplicate test below is what keeps names unique.
        auto& members = static_cast<Members&>(result.get_ref<Json::object_t&>());
        // Small objects are searched in place; large ones through an index, so
        // that a table of many records is read in linear time.
        constexpr size_t kIndexFrom = 16;
        std::unordered_map<std::string, size_t> index;
        skip_blanks();
        if (p_ < s_.size() && s_[p_] == '}') {
            ++p_;
            return result;
        }
        for (;;) {
            // A comma must be followed by another name, so {"a":1,} fails here rather than closing
            // the object.
            if (p_ >= s_.size() || s_[p_] != '"') syntax("Expecting property name enclosed in double quotes", p_);
            const size_t key_at = p_;
            std::string key = string(true);
            skip_blanks();
            if (p_ >= s_.size() || s_[p_] != ':') syntax("Expecting ':' delimiter", p_);
            ++p_;
            skip_blanks();
            // Pushed before the duplicate test so that the refusal names this member, and kept
            // until its value is read so that errors inside the value carry it.
            path_.push_back(key);
            // A member that stands twice would be cut to one by the next write.
            bool seen = false;
            if (members.size() < kIndexFrom) {
                for (const auto& m : members) seen = seen || m.first == key;
            } else {
                // With the 17th member the index is still empty and takes in the 16 already
                // stored. From then on each key is entered with the position it is about to get,
                // and a failed emplace means the name is already there.
                if (index.empty())
                    for (size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
                seen = !index.emplace(key, members.size()).second;
            }
            if (seen) unkept("stands twice in its object, the second time at " + place(key_at));
            // The depth is passed on unchanged, since value adds one when it meets a bracket.
            Json v = value(depth);
            path_.pop_back();
            // The key can be moved because path_ and the index hold copies of their own.
            members.emplace_back(std::move(key), std::move(v));
            if (closed_or_next('}')) return result;
        }
    }

    Json array(int depth) {
        enter(depth);
        ++p_;
        Json result = Json::array();
        skip_blanks();
        if (p_ < s_.size() && s_[p_] == ']') {
            ++p_;
            return result;
        }
        // After a comma the loop goes straight to value, so the trailing comma in [1,] is refused
        // with "Expecting value".
        for (size_t i = 0;; ++i) {
            path_.push_back(std::to_string(i));
            result.push_back(value(depth));
            path_.pop_back();
            if (closed_or_next(']')) return result;
        }
    }

    // After a member or an element: true past the closing bracket, false past a ','.
    bool closed_or_next(char close) {
        // Blanks are skipped before the delimiter and again after a comma, so the next name or
        // value starts exactly at p_.
        skip_blanks();
        if (p_ < s_.size() && s_[p_] == close) {
            ++p_;
            return true;
        }
        if (p_ >= s_.size() || s_[p_] != ',') syntax("Expecting ',' delimiter", p_);
        ++p_;
        skip_blanks();
        return false;
    }

    // Four hexadecimal digits at p_ + 2 (after "\u"), or none.
    std::optional<unsigned> hex4(size_t at) const {
        if (at + 4 > s_.size()) return std::nullopt;
        unsigned v = 0;
        for (size_t k = at; k < at + 4; ++k) {
            const char c = s_[k];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else return std::nullopt;
        }
        return v;
    }

    // Starts on the opening quote, whose position is kept for the "Unterminated string" message.
    // member_name affects only the wording of a refusal.
    std::string string(bool member_name) {
        const size_t start = p_++;
        std::string out;
        for (;;) {
            if (p_ >= s_.size()) syntax("Unterminated string starting at", start);
            const auto c = static_cast<unsigned char>(s_[p_]);
            if (c == '"') {
                ++p_;
                return out;
            }
            // Raw control characters, line breaks included, must be written as escapes inside a
            // string.
            if (c < 0x20) syntax("Invalid control character at", p_);
            if (c < 0x80 && c != '\\') {
                out += static_cast<char>(c);
                ++p_;
                continue;
            }
            if (c >= 0x80) {
                // Decoding works on a copy of the position, which leaves p_ at the start so that
                // the original bytes can be appended unchanged.
                size_t q = p_;
                const char32_t cp = next_code_point(s_, q);
                // U+FFFD may also stand in the text legitimately, as EF BF BD. Comparing the bytes
                // tells that character from the decoder's mark for a malformed sequence.
                if (cp == 0xFFFD && s_.compare(p_, 3, "\xEF\xBF\xBD") != 0)
                    unkept("holds bytes that are not UTF-8 text", member_name);
                out.append(s_, p_, q - p_);
                p_ = q;
                continue;
            }
            if (p_ + 1 >= s_.size()) syntax("Unterminated string starting at", start);
            const char e = s_[p_ + 1];
            const char* simple = nullptr;
            switch (e) {
                case '"': simple = "\""; break;
                case '\\': simple = "\\"; break;
                case '/': simple = "/"; break;
                case 'b': simple = "\b"; break;
                case 'f': simple = "\f"; break;
                case 'n': simple = "\n"; break;
                case 'r': simple = "\r"; break;
                case 't': simple = "\t"; break;
                case 'u': break;
                default: syntax("Invalid \\escape", p_);
            }
            if (simple) {
                out += simple;
                p_ += 2;
                continue;
            }
            const auto unit = hex4(p_ + 2);
            if (!unit) syntax("Invalid \\uXXXX escape", p_);
            char32_t cp = *unit;
            size_t next = p_ + 6;
            // hex4 has found four digits before next, so next is at most the text's size and
            // compare cannot throw for its position.
            if (cp >= 0xD800 && cp <= 0xDBFF && s_.compare(next, 2, "\\u") == 0) {
                const auto low = hex4(next + 2);
                if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                    next += 6;
                }
            }
            // A joined pair is above 0xFFFF and passes. What stops here is a high half without its
            // low half, or a low half by itself; neither has a UTF-8 form.
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
                unkept(std::string("holds a lone surrogate escape (") + escape + ")", member_name);
            }
            append_utf8(out, cp);
            p_ = next;
        }
    }

    Json number() {
        const size_t start = p_;
        if (s_[p_] == '-') ++p_;
        // A leading zero ends the integer part: "012" is read as 0, and the leftover digits fail
        // in the caller as extra data or a missing delimiter.
        if (s_[p_] == '0') {
            ++p_;
        } else {
            while (p_ < s_.size() && is_digit(s_[p_])) ++p_;
        }
        bool fraction = false;
        // The point is taken only with a digit behind it; "1." stops before the point, which the
        // caller then refuses.
        if (p_ + 1 < s_.size() && s_[p_] == '.' && is_digit(s_[p_ + 1])) {
            fraction = true;
            for (++p_; p_ < s_.size() && is_digit(s_[p_]);) ++p_;
        }
        if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
            // q looks ahead past an optional sign, and p_ moves only if a digit follows, so "1e+"
            // is read as 1 with the rest left over.
            size_t q = p_ + 1;
            if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
            if (q < s_.size() && is_digit(s_[q])) {
                fraction = true;
                for (p_ = q; p_ < s_.size() && is_digit(s_[p_]);) ++p_;
            }
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + p_;
        const std::string lexeme(first, last);
        if (!fraction) {
            std::int64_t i = 0;
            // Signed comes first, so unsigned storage is used just for 9223372036854775808 up to
            // 18446744073709551615. Only lexemes without a fraction or exponent come here; 1.0 and
            // 1e2 stay doubles.
            if (std::from_chars(first, last, i).ec == std::errc{}) return i;
            std::uint64_t u = 0;
            if (*first != '-' && std::from_chars(first, last, u).ec == std::errc{}) return u;
            unkept("holds the whole number " + lexeme + ", which is beyond 64 bits");
        }
        double d = 0;
        const auto r = std::from_chars(first, last, d);
        bool nonzero = false;
        // Tells a written zero from one caused by underflow. Only digits before the exponent
        // count: 0.0e5 is a true zero, whereas 1e-400 has a nonzero digit and is refused.
        for (const char* c = first; c < last && *c != 'e' && *c != 'E'; ++c) nonzero = nonzero || (*c >= '1' && *c <= '9');
        if (r.ec != std::errc{} || std::isinf(d) || (d == 0 && nonzero))
            unkept("holds the number " + lexeme + ", which a double cannot hold");
        return d;
    }

    // Both members refer to the caller's strings, which must outlive the parser.
    const std::string& s_;
    const std::string& source_;
    size_t p_ = 0;
    std::vector<std::string> path_;  // the members and elements around the value being read
};

}  // namespace

// The text is built in a local string, so a value that is too deep throws without handing out a
// partial result.
std::string dump_json_text(const Json& value) {
    std::string out;
    dump(out, value, 0);
    return out;
}

// Each call makes a new Parser, because p_ and path_ are not reset between documents.
Json parse_json_text(const std::string& text, const std::string& source) { return Parser(text, source).document(); }

}  // namespace core
