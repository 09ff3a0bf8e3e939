#include <gtest/gtest.h>

#include <chrono>

#include "core/errors.h"
#include "core/program.h"
#include "support/testsupport.h"

using testsupport::TempDir;
using testsupport::write_script;

TEST(Program, ArgumentsReachTheProgramAsTheyStand) {
    TempDir dir;
    write_script(dir / "echo.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo err >&2; exit 4\n");
    const auto r = core::run_program(dir / "echo.sh", {"a b", "x;touch " + (dir / "p").string(), "$(id)"});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, "[a b][x;touch " + (dir / "p").string() + "][$(id)]");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "p"));
}

TEST(Program, NonZeroExitWithCheckIsAnExternalProgramError) {
    TempDir dir;
    write_script(dir / "fail.sh", "echo out; exit 2\n");
    core::RunOptions options;
    options.check = true;
    try {
        core::run_program(dir / "fail.sh", {"x"}, options);
        FAIL();
    } catch (const core::ExternalProgramError& e) {
        EXPECT_FALSE(e.timed_out());
        EXPECT_EQ(e.exit_code(), 2);
        EXPECT_EQ(e.output(), "out\n");
    }
}

TEST(Program, ATimeOutKillsTheProgram) {
    TempDir dir;
    write_script(dir / "hang.sh", "echo $$ > " + (dir / "pid").string() + "\nexec sleep 30\n");
    core::RunOptions options;
    options.timeout = 0.5;
    const auto start = std::chrono::steady_clock::now();
    try {
        core::run_program(dir / "hang.sh", {}, options);
        FAIL();
    } catch (const core::ExternalProgramError& e) {
        EXPECT_TRUE(e.timed_out());
        EXPECT_NE(std::string(e.what()).find("timed out after 0.5 seconds"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    const auto pid = testsupport::read_file(dir / "pid");
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid.substr(0, pid.find('\n'))));
}

TEST(Program, AMissingProgramIsAnOsError) {
    EXPECT_THROW(core::run_program("/nonexistent/program", {}), core::OsError);
}

TEST(Program, InputAndEnvironmentReachTheChild) {
    TempDir dir;
    write_script(dir / "cat.sh", "cat; printf '%s' \"${VERADIN_X-unset}\"\n");
    core::RunOptions options;
    options.input = "hello ";
    options.environment = {{"VERADIN_X", "set"}};
    EXPECT_EQ(core::run_program(dir / "cat.sh", {}, options).out, "hello set");
}
