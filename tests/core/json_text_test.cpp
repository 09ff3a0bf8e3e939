#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json_text.h"

using core::Json;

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
        {"{ }", "{}"},
        {"[ ]", "[]"},
        {"{\"z\": 1, \"a\": 2}", "{\"z\": 1, \"a\": 2}"},  // member order kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::dump_json_text(core::parse_json_text(c.input)), c.expected) << c.input;
    }
}

TEST(JsonText, InvalidTextIsADecodeError) {
    for (std::string bad : {"", "   ", "{", "{\"a\": }", "[1,]"}) {
        EXPECT_THROW(core::parse_json_text(bad), core::DecodeError) << "'" << bad << "'";
    }
}
