// The parsers of the device link, on literal text.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "device/adb_command.h"
#include "device/adb_protocol.h"
#include "device/bluestacks_ports.h"
#include "support/testsupport.h"

namespace {

TEST(SerialPort, Table) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"emulator-5554", 5555},
        {"emulator-05554", 5555},
        {"emulator-0", 1},
        {"127.0.0.1:5565", 5565},
        {"[::1]:5555", 5555},
        {"localhost:5555", 5555},
        {"127.0.0.1:05555", 5555},
        {"emulator-5554:", std::nullopt},
        {"127.0.0.1:5555 ", std::nullopt},
        {" 127.0.0.1:5555", std::nullopt},
        {"LOCALHOST:5555", std::nullopt},
        {"Emulator-5554", std::nullopt},
        {"R58M123ABC", std::nullopt},
        {"192.168.1.2:5555", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"127.0.0.1:70000", std::nullopt},
        {"emulator-65535", std::nullopt},
        {"127.0.0.1:99999999999999999999", std::nullopt},
        {"emulator-\xd9\xa5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [serial, port] : cases) EXPECT_EQ(device::local_adb_port(serial), port) << serial;
}

TEST(DeviceList, FirstFieldOfEachLineUpToTheFirstEmptyLine) {
    using V = std::vector<std::string>;
    EXPECT_EQ(device::parse_device_serials(""), V{});
    EXPECT_EQ(device::parse_device_serials("emulator-5554\toffline\n"), V{"emulator-5554"});
    EXPECT_EQ(device::parse_device_serials("a\tdevice\nb\tunauthorized\nc\tno permissions (x y)\n"),
              (V{"a", "b", "c"}));
    EXPECT_EQ(device::parse_device_serials("a\tdevice\n\nb\tdevice\n"), V{"a"});
    EXPECT_EQ(device::parse_device_serials("127.0.0.1:5555 device product:x model:y\n"), V{"127.0.0.1:5555"});
    // A line of blanks has no first field; it gives no device and does not end the list.
    EXPECT_EQ(device::parse_device_serials("a\tdevice\n \t\nb\tdevice"), (V{"a", "b"}));
}

TEST(Screencap, CrLfRepairOnlyWhenByteFiveIsCarriageReturn) {
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string("data\r\nmore\n\r\r\n");
    EXPECT_EQ(device::repair_screencap(png), png);  // byte 5 is LF: untouched
    std::string damaged;
    for (char c : png) {
        if (c == '\n') damaged += '\r';
        damaged += c;
    }
    EXPECT_EQ(device::repair_screencap(damaged), png);
    EXPECT_EQ(device::repair_screencap("abcde\r"), "abcde\r");  // byte 5 is CR, but no pair follows
    EXPECT_EQ(device::repair_screencap("abcde"), "abcde");
    EXPECT_EQ(device::repair_screencap("abcde\r\n\r\n"), "abcde\n\n");
}

TEST(HostProtocol, RequestLengthIsFourUpperCaseHexDigits) {
    EXPECT_EQ(device::encode_request("host:version"), "000Chost:version");
    EXPECT_EQ(device::encode_request(std::string(0xABC, 'x')).substr(0, 4), "0ABC");
    EXPECT_THROW(device::encode_request(std::string(0x10000, 'x')), core::RuntimeError);
    EXPECT_EQ(device::decode_length("001f"), 31u);
    EXPECT_EQ(device::decode_length("FFFF"), 65535u);
    EXPECT_EQ(device::decode_length("00 1"), std::nullopt);
    EXPECT_EQ(device::decode_length("001"), std::nullopt);
}

TEST(BlueStacksConfig, PortLines) {
    using V = std::vector<int>;
    const std::vector<std::pair<std::string, V>> cases = {
        {"bst.instance.Pie64.adb_port=\"5555\"\nbst.instance.Pie64_1.status.adb_port=\"5565\"\n", {5555, 5565}},
        {"bst.instance.A.adb_port=5575", {5575}},
        {"  bst.instance.A.adb_port  =  \"5585\"  \n", {5585}},
        {"bst.instance.A.adb_port=\"5585\" # note\n", {}},
        {"bst.instance.A.b.adb_port=\"5585\"\n", {}},
        {"bst.instance..adb_port=\"5585\"\n", {}},
        {"bst.instance.A.adb_port=\"5037\"\nbst.instance.B.adb_port=\"0\"\nbst.instance.C.adb_port=\"70000\"\n", {}},
        {"bst.instance.A.adb_port=\"99999999999999999999\"\nbst.instance.B.adb_port=\"5557\"\n", {5557}},
        {"bst.instance.A.adb_port=\"005559\"\n", {5559}},
        {"\xEF\xBB\xBF" "bst.instance.A.adb_port=\"5561\"\r\nbst.instance.B.adb_port=\"5563\"\r\n", {5561, 5563}},
        {"bst.instance.A.adb_port=\"5561\"\rbst.instance.B.adb_port=\"5563\"\r", {5561, 5563}},
        {"bst.instance.A.adb_port=\"5565\"\nbst.instance.A.status.adb_port=\"5565\"\n", {5565}},
        {"bst.instance.A.adb_port=\"55\xff" "65\"\nbst.instance.B.adb_port=\"5567\"\n", {5567}},
        {"bst.instance.A.ADB_PORT=\"5569\"\nbst.instance.A.adb_port=5\"\n", {5}},
    };
    for (const auto& [text, ports] : cases) EXPECT_EQ(device::adb_ports_in_config(text), ports) << text;
}

TEST(BlueStacksConfig, EnvironmentReferences) {
    testsupport::ScopedEnv a("VERADIN_T_A", "/data");
    testsupport::ScopedEnv b("VERADIN_T_UNSET", std::nullopt);
    EXPECT_EQ(device::expand_environment_references("%VERADIN_T_A%\\x"), "/data\\x");
    EXPECT_EQ(device::expand_environment_references("$VERADIN_T_A/x"), "/data/x");
    EXPECT_EQ(device::expand_environment_references("${VERADIN_T_A}x"), "/datax");
    EXPECT_EQ(device::expand_environment_references("%VERADIN_T_UNSET%/$VERADIN_T_UNSET/${VERADIN_T_UNSET}"),
              "%VERADIN_T_UNSET%/$VERADIN_T_UNSET/${VERADIN_T_UNSET}");
    EXPECT_EQ(device::expand_environment_references("100% sure $ 5"), "100% sure $ 5");
}

TEST(ForegroundPackage, ResumedActivityLines) {
    EXPECT_EQ(device::parse_foreground_package(
                  "  mResumedActivity: ActivityRecord{1a2b u0 com.example.game/com.example.game.Main t5}\n"),
              "com.example.game");
    EXPECT_EQ(device::parse_foreground_package("x\r\n  topResumedActivity=ActivityRecord{9 u0 org.a_b.c1/.M t1}\r\n"),
              "org.a_b.c1");
    // A line without the marker words does not count, nor a name without a dot.
    EXPECT_EQ(device::parse_foreground_package("  mFocusedApp=ActivityRecord{1 u0 com.x.y/.M}\n"), std::nullopt);
    EXPECT_EQ(device::parse_foreground_package("mResumedActivity: ActivityRecord{1 u0 launcher/.M}\n"), std::nullopt);
    EXPECT_EQ(device::parse_foreground_package("mResumedActivity: null\ntopResumedActivity=x 9com.a/.B com.b.c/.D\n"),
              "com.b.c");
}

}  // namespace
