#include <gtest/gtest.h>

#include <QString>

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

#include "core/errors.h"
#include "core/json_text.h"
#include "support/testsupport.h"

using core::Json;

namespace {

std::string decode_error(const std::string& text) {
    try {
        core::parse_json_text(text);
    } catch (const core::DecodeError& e) {
        return e.what();
    }
    return "(read)";
}

// A record of 20 members k0..k19, then `again` once more.
std::string large_record_with(const std::string& again) {
    std::string text = "{\"r\": {";
    for (int i = 0; i < 20; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    return text + "\"" + again + "\": 0}}";
}

}  // namespace

TEST(JsonText, WritesWhatPythonJsonDumpsWrites) {
    // Expected texts produced by Python 3's json.dumps with default arguments.
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {R"({"_default": {"1": {"name": "emulator-5554", "displayname": "emulator-5554", "darklings": 0}}})",
         R"({"_default": {"1": {"name": "emulator-5554", "displayname": "emulator-5554", "darklings": 0}}})"},
        {"{\"a\":\"\xC3\xA9\\u0001\\n\\t\\\"\\\\/\",\"b\":\"\xF0\x9F\x98\x80\"}",
         R"({"a": "\u00e9\u0001\n\t\"\\/", "b": "\ud83d\ude00"})"},
        {"[1,2.5,1e16,1e15,0.0001,1e-05,-0.0,true,null,123456789012345678]",
         "[1, 2.5, 1e+16, 1000000000000000.0, 0.0001, 1e-05, -0.0, true, null, 123456789012345678]"},
        {"[1.1, 1e22, 123.456e-10, 5e-324, 1.7976931348623157e308]",
         "[1.1, 1e+22, 1.23456e-08, 5e-324, 1.7976931348623157e+308]"},
        {"[9223372036854775807, -9223372036854775808, 18446744073709551615, -0, 1E5]",
         "[9223372036854775807, -9223372036854775808, 18446744073709551615, 0, 100000.0]"},
        {"[NaN, Infinity, -Infinity]", "[NaN, Infinity, -Infinity]"},
        {"\xEF\xBB\xBF{\"a\": 1, \"b\": 2}", "{\"a\": 1, \"b\": 2}"},  // a byte-order mark skipped
        {"{ }", "{}"},
        {"[ ]", "[]"},
        {"{\"z\": 1, \"a\": 2}", "{\"z\": 1, \"a\": 2}"},  // member order kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::dump_json_text(core::parse_json_text(c.input)), c.expected) << c.input;
    }
}

TEST(JsonText, InvalidTextIsADecodeError) {
    for (std::string bad : {"", "   ", "{", "{\"a\": }", "[1,]", "01", "[1.]", "\"a\nb\"", "\"\\x\"", "nan",
                            "{\"a\" 1}", "[1] 2", "\"\\u12\""}) {
        EXPECT_EQ(decode_error(bad).rfind("The emulator store is not valid JSON: ", 0), 0u) << "'" << bad << "'";
    }
    EXPECT_EQ(decode_error("{\n  \"a\": ]"), "The emulator store is not valid JSON: Expecting value: line 2 column 8.");
}

// A hand-edited value is kept as written or refused with a sentence that
// names the member; it never comes back changed.
TEST(JsonText, WhatCannotBeWrittenBackAsItStandsIsRefusedNamingTheMember) {
    const std::string prefix = "The emulator store cannot be read as it stands. ";
    struct Case {
        std::string text, sentence;
    } cases[] = {
        {R"({"_default": {"1": {"wait": 99999999999999999999}}})",
         "The member _default/1/wait holds the whole number 99999999999999999999, which is beyond 64 bits."},
        {R"({"a": [1, -9223372036854775809]})",
         "The member a/1 holds the whole number -9223372036854775809, which is beyond 64 bits."},
        {R"({"a": 1e400})", "The member a holds the number 1e400, which a double cannot hold."},
        {R"({"a": -2e-324})", "The member a holds the number -2e-324, which a double cannot hold."},
        {R"({"a": "x\ud800y"})", "The member a holds a lone surrogate escape (\\ud800)."},
        {R"({"a": "\udc00\ud83d"})", "The member a holds a lone surrogate escape (\\udc00)."},
        {R"({"\ud800": 1})", "A member name of the top-level object holds a lone surrogate escape (\\ud800)."},
        {"{\"a\": {\"b\xFF\": 1}}", "A member name in the member a holds bytes that are not UTF-8 text."},
        {"{\"a\": \"\xED\xA0\x80\"}", "The member a holds bytes that are not UTF-8 text."},
        {"1e999", "The top-level value holds the number 1e999, which a double cannot hold."},
        // A member twice would be cut to one by the next write: two tables, two
        // documents of one id, one key twice in a record, in a small and a large object.
        {R"({"_default": {}, "x": 1, "_default": {"1": {}}})",
         "The member _default stands twice in its object, the second time at line 1 column 26."},
        {"{\"_default\": {\"1\": {\"name\": \"a\"},\n \"1\": {\"name\": \"b\"}}}",
         "The member _default/1 stands twice in its object, the second time at line 2 column 2."},
        {R"({"_default": {"1": {"name": "a", "wait": 1, "wait": 2}}})",
         "The member _default/1/wait stands twice in its object, the second time at line 1 column 45."},
        {large_record_with("k3"), "The member r/k3 stands twice in its object, the second time at line 1 column 208."},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.text), prefix + c.sentence) << c.text;
    // What a double holds reads, however small.
    EXPECT_EQ(core::dump_json_text(core::parse_json_text("[0e-999, 4e-324, 0.0]")), "[0.0, 5e-324, 0.0]");
}

TEST(JsonText, NestingIsBoundedForTheReaderAndTheWriter) {
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    const std::string too_deep = "The emulator store nests arrays and objects deeper than 500 levels.";
    // 20,000 levels (40 KB) are refused before the reader descends that far.
    EXPECT_EQ(decode_error(nested(20000)), too_deep);
    EXPECT_EQ(decode_error("{\"_default\": " + std::string(20000, '[')), too_deep);
    EXPECT_EQ(decode_error(nested(501)), too_deep);

    const Json deepest = core::parse_json_text(nested(500));
    EXPECT_EQ(core::dump_json_text(deepest), nested(500));
    Json deeper = Json::array({deepest});
    EXPECT_THROW(core::dump_json_text(deeper), core::RuntimeError);
}

// Bytes that are not UTF-8 are written as U+FFFD, as Python decodes them with
// errors="replace", so that the reader takes back whatever the writer wrote.
TEST(JsonText, TheWriterTurnsWhatIsNotUtf8IntoReplacementCharacters) {
    const std::string r = "\\ufffd";
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"\xED\xA0\x80", r + r + r},                // an encoded surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},        // above U+10FFFF
        {"\xF5\x80", r + r},
        {"\xC0\x80", r + r},                        // overlong
        {"\xE0\x9F\x80", r + r + r},
        {"\xE2\x82" "A", r + "A"},                  // cut short
        {"\xF0\x9F\x98", r},
        {"\x80", r},
        {"\xED\x9F\xBF\xEF\xBF\xBF", "\\ud7ff\\uffff"},
        {"\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
    };
    for (const auto& c : cases) {
        const std::string text = core::dump_json_text(Json(c.bytes));
        EXPECT_EQ(text, "\"" + c.text + "\"") << c.text;
        EXPECT_EQ(core::dump_json_text(core::parse_json_text(text)), text);
    }
}

namespace {

// Random JSON documents written the way a person or another program might
// write them: raw UTF-8 and escapes of either case, blanks, odd number
// spellings, member names that repeat (some in one object), every kind of character.
class Corpus {
public:
    std::string document() { return blanks() + value(0) + blanks(); }

private:
    std::mt19937_64 rng_{20240611};

    size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }
    bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

    std::string blanks() {
        static const char* const forms[] = {"", "", "", " ", "\t", "  ", "\r ", " \r\t"};
        return forms[pick(std::size(forms))];
    }

    static std::string hex4(unsigned unit, bool upper) {
        char buf[8];
        std::snprintf(buf, sizeof buf, upper ? "\\u%04X" : "\\u%04x", unit);
        return buf;
    }

    static std::string utf8(char32_t cp) { return QString::fromUcs4(&cp, 1).toStdString(); }

    char32_t character() {
        switch (pick(9)) {
            case 0: return static_cast<char32_t>(pick(0x20));                // control characters
            case 1: return U"\x7f\"\\/\x80\x9f\xa0\xff"[pick(8)];            // DEL, C1, specials
            case 2: return static_cast<char32_t>(0x100 + pick(0xD800 - 0x100));
            case 3: return static_cast<char32_t>(0xE000 + pick(0x2000));     // private use up to U+FFFF
            case 4: return static_cast<char32_t>(0x10000 + pick(0x100000));  // astral
            case 5: return U"\U0001F600\U0010FFFF\U00010000\uFEFF\uFFFD\uFFFF\u2028"[pick(7)];
            default: return static_cast<char32_t>(0x20 + pick(0x5F));        // printable ASCII
        }
    }

    std::string escaped(char32_t cp) {
        const bool upper = chance(50);
        if (cp > 0xFFFF) {
            const char32_t v = cp - 0x10000;
            return hex4(0xD800 + static_cast<unsigned>(v >> 10), upper) +
                   hex4(0xDC00 + static_cast<unsigned>(v & 0x3FF), upper);
        }
        return hex4(static_cast<unsigned>(cp), upper);
    }

    std::string text() {
        std::string out = "\"";
        const size_t length = pick(12);
        for (size_t i = 0; i < length; ++i) {
            const char32_t cp = character();
            const bool escape = chance(40);
            if (cp == '"') out += escape ? "\\u0022" : "\\\"";
            else if (cp == '\\') out += escape ? "\\u005c" : "\\\\";
            else if (cp == '/') out += escape ? "\\/" : "/";
            else if (cp == '\n' && !escape) out += "\\n";
            else if (cp == '\t' && !escape) out += "\\t";
            else if (cp == '\b' && !escape) out += "\\b";
            else if (cp < 0x20 || escape) out += escaped(cp);
            else out += utf8(cp);
        }
        return out + "\"";
    }

    std::string number() {
        static const char* const spelled[] = {
            "0", "-0", "1", "-1", "9223372036854775807", "-9223372036854775808", "18446744073709551615",
            "9223372036854775808", "9007199254740993", "0.0", "-0.0", "1E5", "1.50e+3", "2.5E-3", "0.1", "1e16",
            "1e15", "1e-7", "123456789012345678901234567890.5", "5e-324", "1.7976931348623157e308", "1e22",
            "0.30000000000000004", "NaN", "Infinity", "-Infinity"};
        switch (pick(4)) {
            case 0: return spelled[pick(std::size(spelled))];
            case 1: return std::to_string(static_cast<std::int64_t>(rng_()));
            case 2: return std::to_string(rng_());  // up to 64 bits unsigned
            default: {
                double d = 0;
                do {
                    const std::uint64_t bits = rng_();
                    std::memcpy(&d, &bits, sizeof d);
                } while (!std::isfinite(d));
                char buf[40];
                std::snprintf(buf, sizeof buf, chance(50) ? "%.17g" : "%.6e", d);
                return buf;
            }
        }
    }

    std::string value(int depth) {
        const size_t kind = depth >= 4 ? pick(3) : pick(5);
        if (kind == 0) return text();
        if (kind == 1) return number();
        if (kind == 2) return std::string(std::array<const char*, 3>{"null", "true", "false"}[pick(3)]);
        const bool object = kind == 3;
        std::string out = object ? "{" : "[";
        const size_t n = pick(5);
        static const char* const repeated[] = {"\"name\"", "\"a\"", "\"\\u0061\""};
        for (size_t i = 0; i < n; ++i) {
            if (i) out += blanks() + "," + blanks();
            if (object) out += (chance(30) ? repeated[pick(3)] : text()) + blanks() + ":" + blanks();
            out += value(depth + 1);
        }
        return out + blanks() + (object ? "}" : "]");
    }
};

}  // namespace

// The text form against Python's own json.dumps over a generated corpus.
TEST(JsonText, AGeneratedCorpusComesOutAsPythonJsonDumpsWritesIt) {
    testsupport::TempDir dir;
    Corpus corpus;
    std::vector<std::string> documents;
    std::string file;
    for (int i = 0; i < 600; ++i) {
        documents.push_back(corpus.document());
        file += documents.back() + "\n";
    }
    testsupport::write_file(dir / "corpus.txt", file);
    const auto python = testsupport::run(
        "python3",
        {"-c",
         "import json, sys\n"
         "class Twice(Exception): pass\n"
         "def unique(pairs):\n"
         "    if len({k for k, _ in pairs}) != len(pairs): raise Twice()\n"
         "    return dict(pairs)\n"
         "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
         "    for line in f.read().split('\\n')[:-1]:\n"
         "        try: print(json.dumps(json.loads(line, object_pairs_hook=unique)))\n"
         "        except Twice: print('(a member name twice)')\n",
         (dir / "corpus.txt").string()});
    ASSERT_EQ(python.exit_code, 0) << python.err;
    std::istringstream expected(python.out);
    std::string line;
    int refused = 0;
    for (const auto& document : documents) {
        ASSERT_TRUE(std::getline(expected, line));
        // Where Python finds a member name twice in one object (\u0061 and a
        // are one name), the reader refuses the text: a write would drop one.
        if (line == "(a member name twice)") {
            ++refused;
            EXPECT_NE(decode_error(document).find(" stands twice in its object"), std::string::npos) << document;
        } else {
            EXPECT_EQ(core::dump_json_text(core::parse_json_text(document)), line) << document;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 300);
}
