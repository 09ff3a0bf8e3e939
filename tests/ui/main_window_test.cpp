// The main window: construction, the log line, start, stop, edit and close.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_main.h"
#include "core/clock.h"
#include "core/emulator_record.h"
#include "core/notice.h"
#include "core/store.h"
#include "ui/activity_logger.h"
#include "ui/emulator_editor.h"
#include "ui/main_window.h"
#include "ui/setup_tab.h"
#include "ui/theme.h"
#include "ui_support.h"

using core::Json;
using uitest::wait_until;

namespace {

// Drives a real ui::MainWindow and reads the outcome back from its log pane, status bar and
// worker(). The bot itself is replaced by a function given to set_bot_starter, which must be in
// place before on_start. The worker runs that function on its own thread, so results are awaited
// with wait_until before they are compared. The stop flag, the started list and the thread list in
// core belong to the whole process, so a test that leaves a thread blocked must release it before
// it ends.
class Window : public uitest::UiTest {
protected:
    static QStringList log_lines(const ui::MainWindow& w) {
        return w.setup()->log()->toPlainText().split('\n');
    }
    // The log's lines without their time prefix.
    static QStringList messages(const ui::MainWindow& w) {
        QStringList out;
        // The prefix is eight characters of time and two blanks, so "07:05:03  Stop requested."
        // becomes "Stop requested.". A continuation line of a multi-line text carries no time and
        // would lose its first ten characters here.
        for (const auto& line : log_lines(w)) out << line.mid(10);
        return out;
    }
};

using Release = std::shared_ptr<std::atomic<bool>>;

}  // namespace

TEST(LogLine, TimeTwoBlanksThenTheTextUnchanged) {
    EXPECT_EQ(ui::format_log_line(QTime(7, 5, 3), "Stop requested."), "07:05:03  Stop requested.");
    // Line breaks and markup pass through as they are; escaping or trimming in the formatter would
    // fail here.
    EXPECT_EQ(ui::format_log_line(QTime(23, 59, 59), "a\nb <i>c</i>"), "23:59:59  a\nb <i>c</i>");
    EXPECT_EQ(ui::format_log_line(QTime(0, 0, 0), ""), "00:00:00  ");
}

TEST_F(Window, ConstructionBuildsTabsStatusAndTheWelcomeLine) {
    ui::MainWindow w;
    EXPECT_EQ(w.windowTitle(), "Veradin Bot Morvane");
    ASSERT_EQ(w.tabs()->count(), 2);
    EXPECT_EQ(w.tabs()->tabText(0), "Setup");
    EXPECT_EQ(w.tabs()->tabText(1), "Support");
    EXPECT_FALSE(w.tabs()->tabIcon(0).isNull());
    EXPECT_FALSE(w.tabs()->tabIcon(1).isNull());
    ASSERT_NE(w.tabs()->cornerWidget(Qt::TopLeftCorner), nullptr);
    EXPECT_EQ(w.tabs()->cornerWidget(Qt::TopLeftCorner)->width(), 8);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Ready");
    EXPECT_TRUE(w.is_dark());
    EXPECT_EQ(w.worker(), nullptr);
    // The welcome line is entry 0 of each new window's log, which is why later tests skip it with
    // mid(1) or count from m[1].
    const QStringList lines = log_lines(w);
    ASSERT_EQ(lines.size(), 1);
    static const QRegularExpression welcome(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  ✨ Welcome to Morvane Bot - \\S+ ✨$"));
    EXPECT_TRUE(welcome.match(lines[0]).hasMatch()) << lines[0].toStdString();

    w.append_log("first\nsecond");
    // One append of two lines adds two entries to the welcome line, 1 + 2 = 3, because the pane's
    // text is split at line breaks.
    EXPECT_EQ(log_lines(w).size(), 3);
    EXPECT_EQ(log_lines(w)[2], "second") << "only the first line of a text carries the time";
}

// What the store does on its own reaches the log: a line said while the
// process started, before the window, and one said while the window is open,
// on another thread (a copy of emulator.json put back in its place).
TEST_F(Window, TheStoresNoticesReachTheLog) {
    // No window exists yet, so the notice has to be kept until one is built and then shown after
    // the welcome line.
    core::notice("said before the window");
    ui::MainWindow w;
    const std::string whole = R"({"_default": {"1": {"name": "A"}}})";
    std::filesystem::remove(dir_ / "emulator.json");
    testsupport::write_file(dir_ / "emulator.json.tmp.7.0", whole);
    // Reading the store from a second thread makes it find the file missing and put the copy back,
    // so the notice is raised away from the window's thread. The join ends that thread first; the
    // wait below then lets the line arrive.
    std::thread([this] { db_->count(); }).join();
    ASSERT_TRUE(wait_until([&] { return messages(w).size() >= 3; }));
    const QStringList m = messages(w);
    EXPECT_EQ(m[1], "said before the window");
    EXPECT_EQ(m[2].toStdString(), (dir_ / "emulator.json").string() +
                                      " was missing; the copy that its last write left in " +
                                      (dir_ / "emulator.json.tmp.7.0").string() + " was put in its place.");
    // The copy must come back byte for byte, not parsed and written anew.
    EXPECT_EQ(testsupport::read_file(dir_ / "emulator.json"), whole);
}

TEST_F(Window, StartIsRefusedWithoutNamesAndHandsUniqueNamesInStoreOrder) {
    ui::MainWindow w;
    std::vector<std::string> received;
    // This runs on the worker's thread and writes a local of the test, so `received` may be read
    // only after the status bar says that the bot finished.
    w.set_bot_starter([&](core::LogFn log) {
        received = core::emulatorlist().copy();
        log("from the bot");
    });
    w.on_start();
    db_->insert(Json{{"name", ""}});
    db_->insert(Json{{"displayname", "no serial"}});
    // Both records lack a usable serial, one with an empty name and one with no name at all, so
    // the start is refused just as with the empty store above.
    w.on_start();
    EXPECT_EQ(w.worker(), nullptr);
    EXPECT_EQ(messages(w).mid(1), QStringList({"No emulators loaded. Click 'Load Emulators' first.",
                                              "No emulators loaded. Click 'Load Emulators' first."}));

    db_->insert(core::new_emulator_record("A"));
    db_->insert(core::new_emulator_record("B"));
    // The store now yields A, B, A besides the nameless records. The second A must go, and the
    // first keeps its place, which gives A, B.
    db_->insert(Json{{"name", "A"}, {"displayname", "again"}});
    w.on_start();
    ASSERT_NE(w.worker(), nullptr);
    EXPECT_EQ(w.worker()->emulator_names(), (std::vector<std::string>{"A", "B"}));
    ASSERT_TRUE(wait_until([&] { return w.statusBar()->currentMessage() == "Bot finished."; }));
    EXPECT_EQ(received, (std::vector<std::string>{"A", "B"}));
    // Skips three lines: the welcome and the two refusals.
    EXPECT_EQ(messages(w).mid(3), QStringList({"Starting bot…", "from the bot"}));
    static const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  from the bot$"));
    EXPECT_TRUE(stamped.match(log_lines(w).last()).hasMatch());
}

TEST_F(Window, AStartWhileRunningIsRefusedAndALaterStartReplacesTheWorker) {
    db_->insert(core::new_emulator_record("A"));
    ui::MainWindow w;
    // Shared pointers captured by value keep both flags alive for a worker that still runs after a
    // failed assertion has left the test.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto began = std::make_shared<std::atomic<bool>>(false);
    w.set_bot_starter([release, began](core::LogFn) {
        began->store(true);  // the worker has cleared the flag by now
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    w.on_start();
    ui::BotWorker* first = w.worker();
    ASSERT_NE(first, nullptr);
    // Waiting for `began` matters: a flag set before the worker had cleared it would be wiped, and
    // the check after the refused start would fail for the wrong reason.
    ASSERT_TRUE(wait_until([&] { return began->load() && first->isRunning(); }));
    // Set by hand so that a second start which wrongly cleared the flag would show.
    core::stop_key.store(true);
    w.on_start();
    EXPECT_EQ(w.worker(), first);
    EXPECT_TRUE(core::stop_key.load()) << "a refused start leaves the flag alone";
    EXPECT_EQ(messages(w).last(), "The bot is already starting or running. Stop it before starting again.");

    release->store(true);
    ASSERT_TRUE(wait_until([&] { return w.statusBar()->currentMessage() == "Bot finished."; }));
    // The message in the status bar alone does not prove that the thread has ended, and a start
    // while it still runs would be refused.
    ASSERT_TRUE(first->wait(2000));
    w.set_bot_starter([](core::LogFn) {});
    w.on_start();
    EXPECT_NE(w.worker(), nullptr);
    EXPECT_TRUE(wait_until([&] { return !w.worker()->isRunning(); }));
    // The flag has been true since it was set during the first run, so false here can come only
    // from the second start.
    EXPECT_FALSE(core::stop_key.load()) << "the new worker cleared the flag";
}

TEST_F(Window, ToggleThemeSwitchesTheApplicationSheet) {
    ui::MainWindow w;
    // The argument means light: true gives the light sheet and is_dark() false. The sheet is set
    // on the application, so it outlives this window; the second call puts the dark one back.
    w.toggle_theme(true);
    EXPECT_FALSE(w.is_dark());
    EXPECT_EQ(qApp->styleSheet(), ui::LIGHT_QSS);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Theme changed");
    w.toggle_theme(false);
    EXPECT_TRUE(w.is_dark());
    EXPECT_EQ(qApp->styleSheet(), ui::DARK_QSS);
}

TEST_F(Window, StopSetsTheFlagEmptiesTheStartedListAndLogs) {
    ui::MainWindow w;
    core::startedemulators().append("emulator-5554");
    // Emitting the tab's signal, rather than calling the window's handler, also tests that the two
    // are connected. No bot has been started, so stopping must work without a worker.
    emit w.setup()->stopRequested();
    EXPECT_TRUE(core::stop_key.load());
    EXPECT_TRUE(core::startedemulators().copy().empty());
    EXPECT_EQ(messages(w).last(), "Stop requested.");
    EXPECT_EQ(w.worker(), nullptr);
}

TEST_F(Window, EditOpensTheRowsRecordAndLogsHoweverTheDialogEnds) {
    db_->insert(Json{{"name", "emulator-5554"}, {"displayname", "Farm"}});
    ui::MainWindow w;
    QString opened;
    // The editor is modal and holds up click() until it closes, so the answerer has to exist
    // before the button is pressed. Rejecting it shows that the log line does not depend on
    // saving.
    uitest::ModalAnswerer answer([&](QDialog* d) {
        opened = d->windowTitle();
        d->reject();
    });
    w.setup()->refresh_from_db();
    w.setup()->btn_edit()->click();
    // The title and the log name the record by its displayname, not by its serial emulator-5554.
    EXPECT_EQ(opened, "Edit Emulator — Farm");
    EXPECT_EQ(messages(w).last(), "Edited emulator: Farm");
}

TEST_F(Window, ClosingBeforeAnyStartStopsAndClosesAtOnce) {
    auto* w = new ui::MainWindow;
    w->show();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(w->close());
    // With no worker to wait for, closing must stay well below the six seconds or so that a stuck
    // worker costs in the next test.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
    EXPECT_TRUE(core::stop_key.load());
    EXPECT_EQ(messages(*w).last(), "Closing… stopping workers.");
    EXPECT_FALSE(w->isVisible());
    delete w;
}

TEST_F(Window, ClosingWhileACycleThreadRunsOnIsBoundedAndDoesNotCrash) {
    db_->insert(core::new_emulator_record("A"));
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto* w = new ui::MainWindow;
    // A cycle thread that ignores the stop flag.
    w->set_bot_starter([release](core::LogFn) {
        // The starter returns at once, yet the worker keeps running as long as this registered
        // thread does. That is what makes the close below run into its time limits.
        core::threads().append(core::spawn_thread("cycle", [release] {
            while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }));
    });
    w->show();
    w->on_start();
    // Closing before the thread is registered would find nothing to wait for and return too early
    // for the lower limit below.
    ASSERT_TRUE(wait_until([&] { return core::threads().any_running(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(w->close());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The two waits add up to 6 s; the limits of 5.5 and 9 leave room for timer error and a busy
    // machine.
    EXPECT_GE(seconds, 5.5);  // 1 s for the thread, 5 s for the worker
    EXPECT_LT(seconds, 9.0);
    EXPECT_TRUE(ui::BotWorker::any_running());
    delete w;  // must not take the running worker with it
    EXPECT_TRUE(ui::BotWorker::any_running());
    // Ends the cycle thread so that the worker can finish; otherwise both would run on into the
    // tests that follow.
    release->store(true);
    EXPECT_TRUE(wait_until([] { return !ui::BotWorker::any_running(); }, 5000));
}

TEST_F(Window, FailuresOfStartAndOfTheEditorAreLogged) {
    db_->insert(core::new_emulator_record("A"));
    ui::MainWindow w;
    // Broken after the window is built, so that it is the start that meets the unreadable store.
    testsupport::write_file(dir_ / "emulator.json", "{not json");
    w.on_start();
    EXPECT_EQ(w.worker(), nullptr);
    EXPECT_TRUE(messages(w).last().startsWith("Error starting worker: ")) << messages(w).last().toStdString();

    // The editor's save fails on the store it cannot read: its warning is
    // answered, and its line reaches the log.
    testsupport::write_file(dir_ / "emulator.json", "");
    db_->insert(core::new_emulator_record("A"));
    uitest::ModalAnswerer answer([&](QDialog* d) {
        // Deferred until the editor is open with its record loaded, so the broken file is met by
        // the save and not by the opening. The save returns after its warning box has been
        // answered, and then the editor is rejected.
        QTimer::singleShot(0, d, [&, d] {
            testsupport::write_file(dir_ / "emulator.json", "{not json");
            static_cast<ui::EmulatorEditor*>(d)->save();
            d->reject();
        });
    });
    w.on_edit("A", "A");
    ASSERT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(answer.boxes()[0].title, "Save error");
    EXPECT_EQ(answer.boxes()[0].icon, QMessageBox::Warning);
    const QStringList m = messages(w);
    ASSERT_GE(m.size(), 2);
    // The save's line comes while the editor is open and the edit line after it ends, hence this
    // order.
    EXPECT_TRUE(m[m.size() - 2].startsWith("Save error: ")) << m[m.size() - 2].toStdString();
    EXPECT_EQ(m.last(), "Edited emulator: A");
}

TEST_F(Window, ClosingEndsALoadThatIsPolling) {
    // The load's pauses pass in virtual time, so the limit below is in program seconds, not real
    // ones.
    core::ScopedClock virtual_clock(std::make_shared<testsupport::VirtualClock>());
    ui::MainWindow w;
    w.show();
    int polls = 0;
    // Finds no device, so the load would go on polling for its full time if closing did not end
    // it.
    struct NoDevices : ui::EmulatorFinder {
        int* polls;
        explicit NoDevices(int* p) : polls(p) {}
        void connect() override {}
        std::vector<std::string> list_serials() override {
            ++*polls;
            return {};
        }
    };
    w.setup()->set_finder_factory([&] { return std::make_unique<NoDevices>(&polls); });
    uitest::ModalAnswerer answer;
    const double start = core::clock()->now();
    // load_emulators returns only when the load is over, so the close is queued beforehand and
    // runs from the events handled during the first pause. That leaves exactly one poll.
    QTimer::singleShot(0, &w, [&] { w.close(); });
    w.setup()->load_emulators();
    EXPECT_EQ(polls, 1);
    EXPECT_LT(core::clock()->now() - start, 1.0);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(answer.boxes().empty()) << "no box after the window closed";
}

// A start that fails (here emulator.json is a folder) says why in a box of its
// own, since a windowed program has no console, keeps the line on standard
// error, opens no main window and ends with status 1 once the box is closed.
TEST(StartFailure, TheSentenceIsShownInABoxAndTheStartEndsWithStatusOne) {
    testsupport::TempDir dir;
    // The program looks for emulator.json in the current folder, so the folder made below stands
    // in its way.
    testsupport::ScopedCwd cwd(dir.path());
    std::filesystem::create_directory(dir / "emulator.json");
    // The box is modal; with nobody to answer it, program_main would not return.
    uitest::ModalAnswerer answer;
    bool window_shown = false;
    char arg0[] = "veradin-bot";
    char* argv[] = {arg0, nullptr};
    testing::internal::CaptureStderr();
    const int rc = app::program_main(1, argv, [&] { window_shown = true; });
    const std::string err = testsupport::captured_stderr();
    EXPECT_EQ(rc, 1);
    EXPECT_FALSE(window_shown);
    // rfind with position 0 tests for a prefix, so further output after this line is allowed.
    EXPECT_EQ(err.rfind("veradin-bot: Cannot open emulator.json: Is a directory\n", 0), 0u) << err;
    ASSERT_EQ(answer.boxes().size(), 1u);
    const auto& box = answer.boxes()[0];
    EXPECT_EQ(box.title, "Veradin Bot Morvane");
    EXPECT_EQ(box.text, "Cannot open emulator.json: Is a directory");
    // Plain text keeps characters such as < in a message from being read as markup.
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}
