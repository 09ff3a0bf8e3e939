// The program as a whole process: its start, its store file and its exit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

#include "app/app_main.h"
#include "core/constants.h"
#include "core/paths.h"
#include "core/run_state.h"
#include "core/threads.h"
#include "support/testsupport.h"

using testsupport::read_file;
using testsupport::TempDir;

namespace {

void close_all_windows_soon(std::string* title) {
    QTimer::singleShot(50, [title] {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->isVisible() && title) *title = w->windowTitle().toStdString();
        QApplication::closeAllWindows();
    });
}

// The program whose window closes at once: with cycle threads still running
// it leaves by _Exit, else by returning from main (exit).
[[noreturn]] void run_and_close(bool cycle_threads_left) {
    TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    if (cycle_threads_left)
        for (int i = 0; i < 3; ++i)
            core::threads().append(core::spawn_thread("cycle", [] {
                while (true) core::wait(0.05);
            }));
    char arg0[] = "veradin-bot";
    char* argv[] = {arg0, nullptr};
    std::exit(app::program_main(1, argv, [] { close_all_windows_soon(nullptr); }));
}

[[noreturn]] void run_with_cycle_threads_left() { run_and_close(true); }

}  // namespace

TEST(Process, StartCreatesAnEmptyStoreOpensTheWindowAndAnswersTheLoop) {
    TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    std::string title;
    char arg0[] = "veradin-bot";
    char* argv[] = {arg0, nullptr};
    testing::internal::CaptureStdout();
    const int rc = app::program_main(1, argv, [&] { close_all_windows_soon(&title); });
    const std::string out = testsupport::captured_stdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(title, std::string(core::APP_NAME));
    EXPECT_EQ(out.substr(0, out.find('\n')), std::filesystem::current_path().string());
    EXPECT_EQ(std::filesystem::file_size(dir / "emulator.json"), 0u);
    EXPECT_EQ(core::ocr_program(), std::filesystem::current_path() / "Tesseract-OCR" / "tesseract");
}

TEST(Process, TheBinaryLeavesAnExistingStoreByteIdentical) {
    TempDir dir;
    const std::string content = "{\"_default\":  {\"1\": {\"name\": \"x\"}}}\n";
    testsupport::write_file(dir / "emulator.json", content);
    // The window would run until closed: once the start has opened the store
    // and printed the working directory, end the program by its pid.
    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(testsupport::binary("veradin-bot").string()), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    std::string out;
    while (out.find('\n') == std::string::npos && program.waitForReadyRead(60000))
        out += program.readAllStandardOutput().toStdString();
    program.terminate();
    if (!program.waitForFinished(30000)) program.kill();
    program.waitForFinished(30000);
    EXPECT_EQ(out.substr(0, out.find('\n')), std::filesystem::canonical(dir.path()).string());
    EXPECT_EQ(read_file(dir / "emulator.json"), content);
}

// Where nobody could see a window (no display at all, or the offscreen
// platform) the sentence goes to standard error alone; with a display it is
// shown in a box first (see the x11 suite and the window tests).
TEST(Process, AStoreThatCannotBeCreatedEndsTheStartWithStatusOne) {
    using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
    for (const Env& env : {Env{{"QT_QPA_PLATFORM", "offscreen"}},
                           Env{{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt},
                               {"WAYLAND_DISPLAY", std::nullopt}}}) {
        SCOPED_TRACE(env.size() == 1 ? "offscreen" : "no display");
        TempDir dir;
        std::filesystem::create_directory(dir / "emulator.json");
        const auto r = testsupport::run(testsupport::binary("veradin-bot"), {}, dir.path(), env, 30);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.rfind("veradin-bot: Cannot open emulator.json: Is a directory\n", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");  // nothing started: no working-directory line, no window
    }
}

// The children below are this test program started again for the one test: a
// fork would take over what earlier tests left in this process (the state of
// Qt's D-Bus thread, for one) without the threads, and hang in their ends.
TEST(Process, ExitsCleanlyWhileCycleThreadsStillRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_with_cycle_threads_left(), ::testing::ExitedWithCode(0), "");
}

// Set in the child of the next test: how the program leaves, "_Exit" or "exit".
constexpr char kWayOut[] = "VERADIN_TEST_WAY_OUT";

// Standard output and error on a pipe that nobody reads (a reader that
// stopped): the program ends all the same once its window closes, by either
// way out, and says its lines to nobody.
TEST(Process, EndsWhileNobodyReadsItsOutput) {
    if (const char* way = std::getenv(kWayOut)) {
        testsupport::FullPipe pipe;
        testsupport::StandardStreamsOn streams(pipe.write_end());
        ::unsetenv("XDG_RUNTIME_DIR");  // one more line from Qt, at once
        run_and_close(std::string(way) == "_Exit");
    }
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    for (const std::string way : {"_Exit", "exit"}) {
        SCOPED_TRACE(way == "_Exit" ? "cycle threads left: _Exit" : "no thread left: exit");
        try {
            const auto r = testsupport::run(self, {"--gtest_filter=Process.EndsWhileNobodyReadsItsOutput"},
                                            std::nullopt, {{kWayOut, way}, {"QT_QPA_PLATFORM", "offscreen"}}, 20);
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "still running 20 s after its start: " << e.what();
        }
    }
}
