// Both programs started by hand with standard output and error on a pipe that
// is full and never read (a reader that stopped), with and without a runtime
// folder (Qt warns when there is none): each shows its window at once and ends
// soon after the window closes.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "ui_support.h"

#include "x_input.h"  // last: Xlib's macros clash with Qt's names

extern char** environ;

namespace fs = std::filesystem;
using uitest::wait_until;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Starts `program` in `dir` with both standard streams on `fd` and this
// process's environment, XDG_RUNTIME_DIR set to `runtime` or removed.
pid_t start_on(const fs::path& program, const fs::path& dir, int fd, const std::optional<fs::path>& runtime) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.emplace_back(*e);
    if (runtime) env.push_back("XDG_RUNTIME_DIR=" + runtime->string());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(UnreadOutputOnScreen, EachProgramShowsItsWindowAndEndsSoonAfterItCloses) {
    for (const uitest::Program& program : uitest::kPrograms) {
        for (const bool with_runtime_folder : {false, true}) {
            SCOPED_TRACE(std::string(program.name) + (with_runtime_folder ? ", runtime folder" : ", no runtime folder"));
            testsupport::TempDir dir;
            std::optional<fs::path> runtime;
            if (with_runtime_folder) {
                runtime = dir / "runtime";
                fs::create_directory(*runtime);
                ::chmod(runtime->c_str(), 0700);
            }
            uitest::XInput x;
            ASSERT_TRUE(x.ok());
            ASSERT_FALSE(x.shows(program.title));
            testsupport::FullPipe pipe;
            const pid_t pid = start_on(testsupport::binary(program.name), dir.path(), pipe.write_end(), runtime);
            ASSERT_GT(pid, 0);
            const bool shown = wait_until([&] { return x.shows(program.title); }, 20000);
            EXPECT_TRUE(shown) << "no window while nobody reads the output";
            const auto closed = Clock::now();
            if (shown) {
                EXPECT_TRUE(x.close(program.title));
            }
            const bool ended = testsupport::wait_for_child(pid, 20).has_value();
            const double took = seconds_since(closed);
            EXPECT_TRUE(ended) << "still running 20 s after its window closed";
            if (ended && shown) {
                EXPECT_LT(took, 5.0) << "ended " << took << " s after its window closed";
            }
        }
    }
}

}  // namespace
