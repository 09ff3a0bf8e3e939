// emulator_adb and foreground_android_package: fake adb programs for the
// phrase rules and the bound, the real server for the device's own answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>

#include <signal.h>

#include <chrono>

#include "core/errors.h"
#include "device/adb_command.h"
#include "device/png_header.h"
#include "support/adb/adb_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using ::testing::HasSubstr;

// platform-tools/adb prints $OUT and $ERR and exits with $CODE.
struct ScriptedAdb {
    ScriptedAdb() : cwd(dir.path()) {
        testsupport::write_script(dir / "platform-tools" / "adb",
                                  "for a in \"$@\"; do echo \"[$a]\"; done > args.txt\n"
                                  "printf '%s' \"$OUT\"; printf '%s' \"$ERR\" >&2; exit ${CODE:-0}\n");
    }
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd;
};

struct Case {
    std::string out, err;
    int code;
    enum { Returns, Sentence, ExitStatus } expect;
};

TEST(EmulatorAdb, ExitStatusFirstThenErrorPhrases) {
    ScriptedAdb adb;
    const std::vector<Case> cases = {
        {"Physical size: 960x540\n", "", 0, Case::Returns},
        {"ok\n", "warning: slow\n", 0, Case::Returns},
        {"error: device offline\n", "", 0, Case::Sentence},
        {"package:com.exceptionally.good\n", "", 0, Case::Sentence},
        {"", "  NOT FOUND  \n", 0, Case::Sentence},
        {"Permission Denied", "", 0, Case::Sentence},
        {"", "Unknown command: frob\n", 0, Case::Sentence},
        {"err", "or:", 0, Case::Sentence},  // found in the joined text
        {"error: x\n", "", 1, Case::ExitStatus},
        {"fine\n", "", 2, Case::ExitStatus},
    };
    for (const auto& c : cases) {
        ScopedEnv out("OUT", c.out), err("ERR", c.err), code("CODE", std::to_string(c.code));
        const std::string label = c.out + "|" + c.err;
        switch (c.expect) {
            case Case::Returns: EXPECT_EQ(device::emulator_adb("s", {"shell", "wm", "size"}), c.out) << label; break;
            case Case::Sentence:
                try {
                    device::emulator_adb("s", {"shell"});
                    ADD_FAILURE() << label;
                } catch (const core::RuntimeError& e) {
                    EXPECT_EQ(e.what(), QString::fromStdString(c.out + c.err).trimmed().toStdString()) << label;
                }
                break;
            case Case::ExitStatus:
                try {
                    device::emulator_adb("s", {"shell"});
                    ADD_FAILURE() << label;
                } catch (const core::ExternalProgramError& e) {
                    EXPECT_EQ(e.exit_code(), c.code) << label;
                }
                break;
        }
    }
}

TEST(EmulatorAdb, BinaryModeAndTheSerialAsOneArgument) {
    ScriptedAdb adb;
    ScopedEnv out("OUT", "error: \r\n\x89PNG");
    EXPECT_EQ(device::emulator_adb("x;touch /tmp/p", {"exec-out", "screencap", "-p"}, true), "error: \r\n\x89PNG");
    EXPECT_EQ(testsupport::read_file(adb.dir / "args.txt"),
              "[-s]\n[x;touch /tmp/p]\n[exec-out]\n[screencap]\n[-p]\n");
}

// "adb -s ''" would run the command on whichever single device is attached.
TEST(EmulatorAdb, AnEmptySerialIsRefusedBeforeAdbRuns) {
    ScriptedAdb adb;
    for (const bool binary : {false, true}) {
        try {
            device::emulator_adb("", {"shell", "wm", "size"}, binary);
            FAIL() << "no error";
        } catch (const core::RuntimeError& e) {
            EXPECT_THAT(e.what(), HasSubstr("No device serial given"));
        }
    }
    EXPECT_FALSE(fs::exists(adb.dir / "args.txt"));
}

// A device that answers without end: the output is read as it comes and the
// program ended at the limit of a shell answer (text); binary output has the
// far larger limit of a screenshot, which the 5 s bound ends first on a slow
// machine.
TEST(EmulatorAdb, OutputPastItsLimitIsRefused) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::write_script(dir / "platform-tools" / "adb", "exec head -c \"$N\" /dev/zero\n");
    const size_t shell = device::kMaxShellAnswerBytes;
    const struct {
        size_t bytes;
        bool binary, refused;
    } cases[] = {{shell, false, false}, {shell + 1, false, true}, {shell + 1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.binary ? " binary" : " text"));
        ScopedEnv n("N", std::to_string(c.bytes));
        try {
            EXPECT_EQ(device::emulator_adb("emulator-5554", {"exec-out", "cat"}, c.binary).size(), c.bytes);
            EXPECT_FALSE(c.refused);
        } catch (const core::RuntimeError& e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_THAT(e.what(), HasSubstr("-s emulator-5554 exec-out cat' wrote more than "));
        }
    }
}

TEST(EmulatorAdb, TheBoundEndsAHungProgram) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::write_script(dir / "platform-tools" / "adb", "echo $$ > pid.txt\nexec sleep 60\n");
    const auto start = std::chrono::steady_clock::now();
    try {
        device::emulator_adb("s", {"shell", "true"});
        FAIL() << "no error";
    } catch (const core::ExternalProgramError& e) {
        EXPECT_TRUE(e.timed_out());
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, 4.9);
    EXPECT_LT(took, 9);
    const int pid = std::stoi(testsupport::read_file(dir / "pid.txt"));
    EXPECT_NE(::kill(pid, 0), 0) << "the hung program still runs";
}

TEST(EmulatorAdb, RealDevice) {
    testsupport::AdbServer server;
    testsupport::SimDevice phone(server, {.override_size = "540x960", .package = "org.sample.play"});
    EXPECT_EQ(device::emulator_adb(phone.serial(), {"shell", "wm", "size"}),
              "Physical size: 540x960\nOverride size: 540x960\n");
    EXPECT_EQ(device::emulator_adb(phone.serial(), {"exec-out", "screencap", "-p"}, true), phone.screen_png());
    EXPECT_EQ(device::foreground_android_package(phone.serial()), "org.sample.play");
    // The device's own "not found" is an error phrase.
    EXPECT_THROW(device::emulator_adb(phone.serial(), {"shell", "frobnicate"}), core::RuntimeError);

    // A serial that a shell would split never reaches one.
    const fs::path marker = server.workdir() / "injected";
    EXPECT_THROW(device::emulator_adb("x;touch " + marker.string(), {"shell", "true"}), core::ExternalProgramError);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(ForegroundPackage, NoResumedActivityIsTheUsersSentence) {
    ScriptedAdb adb;
    ScopedEnv out("OUT", "ACTIVITY MANAGER ACTIVITIES\n  mResumedActivity: null\n");
    try {
        device::foreground_android_package("s");
        FAIL() << "no error";
    } catch (const core::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "Cannot identify the foreground Android app. Open the game and press Start again");
    }
    EXPECT_EQ(testsupport::read_file(adb.dir / "args.txt"), "[-s]\n[s]\n[shell]\n[dumpsys]\n[activity]\n[activities]\n");
}

}  // namespace
