// The list window, built under X and driven through Tk.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/run_state.h"
#include "core/store.h"
#include "core/threads.h"
#include "imagegen.h"
#include "legacy/list_window.h"
#include "legacy/screen_image.h"
#include "legacy_fixture.h"

namespace {

using legacytest::TkTest;
using Serials = std::vector<std::string>;

// Drives one App2 through the Tcl commands of its widgets, with scripted listings in place of real
// devices. The two counters are atomic because a load touches them off the Tk thread while the
// test reads them.
class ListWindowTest : public TkTest {
protected:
    void TearDown() override {
        // The window goes first, while its interpreter, the store's folder and the run state are
        // still there.
        app_.reset();
        TkTest::TearDown();
    }
    // Builds the window over `parent` with a scripted device list (listed on
    // the load's own thread).
    void open(std::vector<Serials> listings = {{}}, const std::string& parent = ".") {
        listings_ = std::move(listings);
        app_ = legacy::App2::create(tk_, parent, [this] {
            ++connects_;
            return legacy::DeviceLister([this] {
                // Listings are handed out in turn and the last one repeats: with two of them the
                // calls get 0, 1, 1, 1 and so on. At least one is needed, even if it is an empty
                // one, because an index is taken in every case.
                const size_t i = std::min(listed_++, listings_.size() - 1);
                return listings_[i];
            });
        });
    }
    // Load Emulators, until its rows (or its box) are in place: half a second
    // here, but its box on the X server can take seconds on a busy machine.
    void load() {
        call({w("button2"), "invoke"});
        // A failed ASSERT leaves only this helper. The calling test goes on after a load that
        // timed out, though it is marked as failed.
        ASSERT_TRUE(pump_until([&] { return !app_->loading(); }, 30));
        tk_->flush_events();
    }
    // Start Bot, until the start has returned.
    void start(double seconds = 5) {
        call({w("button"), "invoke"});
        // starting() turns false after a start that went through and after one that was refused.
        // Callers tell the two apart by stop_key and the log.
        ASSERT_TRUE(pump_until([&] { return !app_->starting(); }, seconds));
        tk_->flush_events();
    }
    std::string w(const std::string& name) { return app_->widget(name); }
    Serials listbox_rows() { return rows(w("listbox")); }
    // A Tk text widget keeps a newline of its own after the last character. "end-1c" leaves it
    // out, so an empty log reads as "".
    std::string log_text() { return call({w("st"), "get", "1.0", "end-1c"}); }
    // Lets the refresh run a few times.
    void settle() { pump(0.35); }

    std::shared_ptr<legacy::App2> app_;
    std::vector<Serials> listings_;
    // Counts the calls of the lister and so also picks the next listing. connects_ counts how
    // often a load asked for a lister.
    std::atomic<size_t> listed_ = 0;
    std::atomic<int> connects_ = 0;
};

TEST_F(ListWindowTest, BuildsTheTabsAndListsTheStoredEmulators) {
    write_records(R"([{"name": "s2", "displayname": "s2"}, {"name": "s1", "displayname": "s1"}])");
    open();
    EXPECT_EQ(call({"wm", "title", "."}), "Veradin Bot Morvane V1.03");
    const std::string tabs = w("tabs");
    EXPECT_EQ(call({tabs, "tab", "0", "-text"}), "Setup");
    EXPECT_EQ(call({tabs, "tab", "1", "-text"}), "Support");
    EXPECT_EQ(call({w("check_frame"), "cget", "-text"}), "Emulators List");
    EXPECT_EQ(call({w("activityframe"), "cget", "-text"}), "Activity Log");
    EXPECT_EQ(call({w("button2"), "cget", "-text"}), "Load Emulators");
    EXPECT_EQ(call({w("button3"), "cget", "-text"}), "Edit Selected Emulator");
    EXPECT_EQ(call({w("button"), "cget", "-text"}), "Start Bot");
    EXPECT_EQ(call({w("button4"), "cget", "-text"}), "Stop");
    EXPECT_EQ(call({w("st"), "cget", "-state"}), "disabled");
    EXPECT_EQ(call({w("listbox"), "cget", "-selectmode"}), "single");

    // The test has pumped no events yet, so both the rows and the run list must come from building
    // the window, not from a refresh.
    EXPECT_EQ(listbox_rows(), (Serials{"s2", "s1"}));
    EXPECT_EQ(core::emulatorlist().copy(), (Serials{"s2", "s1"}));
    // Display names equal to the serials: the first refresh keeps the rows in
    // store order, and sorts the run list.
    call({w("listbox"), "selection", "set", "1"});
    settle();
    EXPECT_EQ(listbox_rows(), (Serials{"s2", "s1"}));
    EXPECT_EQ(core::emulatorlist().copy(), (Serials{"s1", "s2"}));
    // Row 1 is s1 and stays selected, although the refresh ran several times and s1 moved to the
    // front of the run list.
    EXPECT_EQ(call({w("listbox"), "curselection"}), "1");
}

TEST_F(ListWindowTest, SupportTabTexts) {
    open();
    const std::pair<const char*, const char*> labels[] = {
        {"support_frame3", "Requirements/Common Fixes:"},
        {"support_frame9", "Both emulators: 960x540 recommended | 540x960 accepted"},
        {"support_frame4", "Make sure to turn on ADB in your emulator. Recommended Emulator is LDPlayer"},
        {"support_frame7", "LDPlayer Emulator Go to 'Settings' then 'Other Settings':"},
        {"support_frame8", "NoxPlayer click the button below for instructions to turn on ADB:"},
        {"buttonnox", "Nox ADB Instructions"},
        {"support_frame5", "Game language must be English"},
        {"support_frame1", "To join our Discord Click the button below"},
        {"discordbutton", "Open Discord"}};
    for (const auto& [member, text] : labels) EXPECT_EQ(call({w(member), "cget", "-text"}), text) << member;
    EXPECT_EQ(call({w("labelimage2"), "cget", "-image"}), "");  // no images/ldplayer.png here
    // Stacked top to bottom in the order above.
    const auto packed = elements(call({"pack", "slaves", w("supportframe")}));
    // Nine texts and one picture. The picture comes after the LDPlayer line at index 3, so it is
    // at 4 and pushes the Nox button from 5 to 6.
    ASSERT_EQ(packed.size(), 10u);
    EXPECT_EQ(packed[4], w("labelimage2"));
    EXPECT_EQ(packed[6], w("buttonnox"));
}

TEST_F(ListWindowTest, SupportButtonsOpenTheirPages) {
    // This xdg-open comes first on PATH and appends its argument to a file, so no browser starts
    // and the order of the pages can be checked.
    testsupport::write_script(dir_ / "bin" / "xdg-open", "echo \"$1\" >> \"" + (dir_ / "opened").string() + "\"\n");
    testsupport::ScopedEnv path("PATH", (dir_ / "bin").string() + ":" + std::getenv("PATH"));
    open();
    call({w("buttonnox"), "invoke"});
    call({w("discordbutton"), "invoke"});
    const std::string expected = std::string(legacy::NOX_ADB_HELP_URL) + "\n" + legacy::DISCORD_INVITE_URL + "\n";
    // The script runs in a process of its own and may write after the click has returned, so the
    // file is polled.
    EXPECT_TRUE(pump_until([&] { return testsupport::read_file(dir_ / "opened") == expected; }));
}

TEST_F(ListWindowTest, AnEmptyStoreShowsThePlaceholderButNeverRunsIt) {
    open();
    EXPECT_EQ(listbox_rows(), Serials{"No emulators loaded."});
    call({w("listbox"), "selection", "set", "0"});
    settle();
    EXPECT_EQ(listbox_rows(), Serials{"No emulators loaded."});
    EXPECT_EQ(call({w("listbox"), "curselection"}), "0");
    // The run list holds serials, so the text shown in place of rows must not get into it, not
    // even while its row is selected.
    EXPECT_TRUE(core::emulatorlist().copy().empty());
}

TEST_F(ListWindowTest, RefreshFollowsTheStoreSortedByCharacterCode) {
    write_records(R"([{"name": "s1", "displayname": "s1"}, {"name": "s2", "displayname": "s2"}])");
    open();
    settle();
    write_records(R"([{"name": "s1", "displayname": "alpha"}, {"name": "s2", "displayname": "Zeta"}])");
    // Capitals come first by character code: 'Z' is 90 and 'a' is 97. Zeta therefore stands above
    // alpha, although its serial s2 comes after s1.
    EXPECT_TRUE(pump_until([&] { return listbox_rows() == Serials{"Zeta", "alpha"}; }, 1));
    // The run list keeps serials.
    EXPECT_EQ(core::emulatorlist().copy(), (Serials{"s1", "s2"}));

    // Text that does not parse leaves the old rows standing. An empty file, tried at the end,
    // counts as a store without records and brings the placeholder.
    write_store("{not json");
    settle();
    EXPECT_EQ(listbox_rows(), (Serials{"Zeta", "alpha"}));
    // A failed read skips a run; the refresh goes on once the file reads again.
    write_records(R"([{"name": "s1", "displayname": "alpha"}, {"name": "s3", "displayname": "beta"}])");
    EXPECT_TRUE(pump_until([&] { return listbox_rows() == Serials{"alpha", "beta"}; }, 1));
    write_store("");
    EXPECT_TRUE(pump_until([&] { return listbox_rows() == Serials{"No emulators loaded."}; }, 1));
}

// Ten runs a second on the window's thread: none waits for anybody, whatever
// holds the store, with the store's waits as long as they are for a click.
// The rows stay, a reason is said once in the log, and once the store reads
// the rows follow it again.
TEST_F(ListWindowTest, TheRefreshWaitsForNobodyAndSaysWhyOnce) {
    using testsupport::StoreObstacle;
    struct Case {
        StoreObstacle::Kind kind;
        std::string said;  // the log line, or none
    };
    // ThreadWaitingForLock has to stay last: its writer adds a record, and a case after it would
    // no longer start from the rows One and Two.
    const Case cases[] = {
        {StoreObstacle::HeldCopy,
         "emulator.json is missing, and the copy that its last write left in emulator.json.tmp.77.0 cannot be read: "
         "Permission denied. Nothing was changed. Close the program that holds that copy (a virus scanner or a sync "
         "client) and try again: the copy then takes its place."},
        {StoreObstacle::LockedWhileMissing,
         "Another program is using emulator.json: it holds the lock emulator.json.lock. Close that program and "
         "try again."},
        {StoreObstacle::ThreadWaitingForLock, ""},
    };
    write_records(R"([{"name": "s1", "displayname": "One"}, {"name": "s2", "displayname": "Two"}])");
    open();
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A disabled text widget ignores delete, so the log is enabled before it is emptied for
        // the next case.
        call({w("st"), "configure", "-state", "normal"});
        call({w("st"), "delete", "1.0", "end"});
        // The callback is the write of the waiting thread. In that case it inserts s3 once the
        // lock is free, which is where the row Three comes from.
        StoreObstacle obstacle(c.kind, core::STORE_FILE, [] {
            core::EmulatorStore::open(core::STORE_FILE)->insert(core::Json{{"name", "s3"}, {"displayname", "Three"}});
        });
        if (c.kind == StoreObstacle::ThreadWaitingForLock) {
            // The other thread must really be held at the lock; otherwise the runs below could
            // pass with nothing in their way.
            ASSERT_TRUE(pump_until([&] { return obstacle.writer_waiting(); }));
        }
        const auto start = std::chrono::steady_clock::now();
        pump(0.6);  // about six runs
        // The limit leaves 1.4 s for a busy machine on top of the 0.6 s pumped. Runs that each
        // waited for the store would add up on this thread and show here.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
        EXPECT_EQ(listbox_rows(), (Serials{"One", "Two"}));
        // About six runs meet the same obstacle and give one line between them. A thread of this
        // process that waits for the lock gives none.
        EXPECT_EQ(log_text(), c.said.empty() ? std::string() : "Cannot refresh the emulator list: " + c.said + "\n");
        obstacle.release();
        // "Three" sorts between "One" and "Two", because 'h' comes before 'w'.
        const Serials after =
            c.kind == StoreObstacle::ThreadWaitingForLock ? Serials{"One", "Three", "Two"} : Serials{"One", "Two"};
        // A held copy is put back by the refresh itself.
        EXPECT_TRUE(pump_until([&] { return listbox_rows() == after && std::filesystem::exists(core::STORE_FILE); }, 2));
    }
}

TEST_F(ListWindowTest, OutsideTextIsShownAndNeverRun) {
    const auto marker = dir_ / "ran";
    // In Tcl, brackets run a command wherever text is evaluated or substituted. If that happened
    // to this name, the marker file would appear.
    const std::string evil = "[exec touch " + marker.string() + "]";
    core::Json records = core::Json::array();
    // The other two names would break a Tcl command glued together from text: one has an unmatched
    // brace, the other a quote, a semicolon, a dollar sign and a backslash.
    for (const std::string& name : {evil, std::string("{"), std::string("a\"b;$x \\")}) {
        records.push_back({{"name", name}, {"displayname", name}});
    }
    write_records(records.dump());
    open();
    settle();
    // Store order, not sorted order: '{' is 123 and 'a' is 97, but display names equal to the
    // serials keep the rows where they are.
    EXPECT_EQ(listbox_rows(), (Serials{evil, "{", "a\"b;$x \\"}));

    // Its settings window and log show it as text too.
    call({w("listbox"), "selection", "set", "0"});
    call({w("button3"), "invoke"});
    ASSERT_EQ(app_->settings_windows().size(), 1u);
    const auto& settings = app_->settings_windows()[0];
    EXPECT_EQ(call({"wm", "title", settings->parent()}), "Emulator: " + evil);
    EXPECT_EQ(call({settings->widget("entryemulator"), "get"}), evil);
    call({settings->widget("button"), "invoke"});
    app_->activity(evil);
    pump(0.1);
    EXPECT_EQ(log_text(), evil + "\n");
    // Checked last, so that it covers the rows, the window title, the entry and the log together.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ListWindowTest, LoadWithoutDevicesShowsTheErrorBox) {
    write_records(R"([{"name": "s1", "displayname": "One"}])");
    // The one empty listing repeats, so the load finds nothing until its deadline, which the
    // virtual clock reaches without a real wait.
    open({{}});
    settle();
    load();
    ASSERT_EQ(boxes_->boxes().size(), 1u);
    EXPECT_EQ(boxes_->boxes()[0].title, "Error Loading Emulators");
    EXPECT_EQ(boxes_->boxes()[0].message,
              "Error: No Emulator has been found. Please turn on ADB in your Emulator! Check FAQ in Discord if you "
              "need help!");
    // Rebuilt from the run list.
    EXPECT_EQ(listbox_rows(), Serials{"One"});
    EXPECT_EQ(store()["_default"].size(), 1u);
}

TEST_F(ListWindowTest, LoadStoresNewDevicesAndShowsThem) {
    write_records(R"([{"name": "s1", "displayname": "Zed"}])");
    open({{"emulator-5556", "s1"}});
    settle();
    load();
    EXPECT_TRUE(boxes_->boxes().empty());
    // One load asks for a lister once, however often it then lists.
    EXPECT_EQ(connects_, 1);
    // The load's own rows: the run list in order, by display name.
    EXPECT_EQ(listbox_rows(), (Serials{"Zed", "emulator-5556"}));
    EXPECT_EQ(core::emulatorlist().copy(), (Serials{"s1", "emulator-5556"}));
    // s1 is already stored and is not added again. The new device takes the next id, 2, with its
    // serial as display name.
    EXPECT_EQ(store()["_default"]["2"]["displayname"], "emulator-5556");
    // The next refresh sorts them.
    EXPECT_TRUE(pump_until([&] { return listbox_rows() == Serials{"Zed", "emulator-5556"}; }, 1));
}

TEST_F(ListWindowTest, LoadIntoAnEmptyStoreDropsThePlaceholder) {
    open({{"emulator-5554"}});
    load();
    EXPECT_EQ(listbox_rows(), Serials{"emulator-5554"});
    EXPECT_EQ(core::emulatorlist().copy(), Serials{"emulator-5554"});
    // The refresh reads the file again, so the row stays only if the load stored the device and
    // did not merely show it.
    settle();
    EXPECT_EQ(listbox_rows(), Serials{"emulator-5554"});
}

TEST_F(ListWindowTest, LoadFailureIsLoggedAndChangesNothing) {
    write_records(R"([{"name": "s1", "displayname": "One"}])");
    // The window is made without open(), whose connect step cannot fail. This one throws before
    // there is a lister, and the load must turn that into a log line, not a box.
    app_ = legacy::App2::create(tk_, ".", []() -> legacy::DeviceLister {
        throw core::RuntimeError("Cannot reach the ADB server.");
    });
    settle();
    load();
    EXPECT_EQ(log_text(), "Error loading emulators: Cannot reach the ADB server.\n");
    EXPECT_EQ(listbox_rows(), Serials{"One"});
    EXPECT_TRUE(boxes_->boxes().empty());
}

TEST_F(ListWindowTest, LoadKeepsTheWindowWorkingAndEndsWhenTheWindowCloses) {
    // Real time: the load would poll for 10 s.
    core::ScopedClock real(std::make_shared<core::SystemClock>());
    write_records(R"([{"name": "s1", "displayname": "s1"}])");
    // The window gets a toplevel of its own because it is destroyed below. Destroying "." would
    // end the whole Tk application, and with it the event loop that the test still needs.
    call({"toplevel", ".lw"});
    open({{}}, ".lw");
    settle();
    const auto begun = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(); };
    call({w("button2"), "invoke"});
    EXPECT_TRUE(app_->loading());
    EXPECT_EQ(call({w("button2"), "instate", "disabled"}), "1");
    call({w("button2"), "invoke"});  // a second load does not start beside it

    // Meanwhile the window refreshes its rows and takes the log.
    write_records(R"([{"name": "s1", "displayname": "renamed"}])");
    EXPECT_TRUE(pump_until([&] { return listbox_rows() == Serials{"renamed"}; }, 2));
    app_->activity("still here");
    EXPECT_EQ(log_text(), "still here\n");
    pump(0.5);
    EXPECT_TRUE(app_->loading());
    // Still 1 after two clicks: the second one, on the disabled button, never got as far as
    // connecting.
    EXPECT_EQ(connects_.load(), 1);
    // Empty listings come a short wait apart, not back to back.
    EXPECT_LE(static_cast<double>(listed_.load()), seconds() / 0.24 + 2);

    call({"destroy", ".lw"});
    EXPECT_TRUE(pump_until([&] { return !app_->loading(); }, 2));
    // Left alone, the load would poll for 10 s. An end before 8 s shows that closing the window
    // cut it short.
    EXPECT_LT(seconds(), 8.0);
    const size_t listed = listed_.load();
    pump(0.3);
    // loading() alone could turn false while the thread went on. A count that stands still shows
    // that the listing itself has ended.
    EXPECT_EQ(listed_.load(), listed);
    EXPECT_TRUE(boxes_->boxes().empty());
    EXPECT_EQ(store()["_default"].size(), 1u);
}

TEST_F(ListWindowTest, StopThenStartClearsTheFlagOnceTheOldRunHasEnded) {
    open();
    // A cycle thread of an earlier start that ends shortly after the flag is set.
    core::threads().append(core::spawn_thread("cycle", [] {
        while (!core::stop_key.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The old run outlives the flag by about 100 ms, so the start below still finds it
        // running. The start has to wait for its end before it clears stop_key: cleared too early,
        // the flag could be missed by a thread that had not looked at it yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }));
    // A serial left from the earlier start, so that there is something for Stop to remove.
    core::startedemulators().append("s1");
    call({w("button4"), "invoke"});
    EXPECT_TRUE(core::stop_key.load());
    EXPECT_TRUE(core::startedemulators().copy().empty());
    EXPECT_EQ(log_text(), "");  // Stop logs nothing

    start();
    EXPECT_FALSE(core::stop_key.load());
    EXPECT_FALSE(core::threads().any_running());
}

TEST_F(ListWindowTest, StartRefusesWhileTheStoppedRunStillRuns) {
    open();
    // Shared with the thread, which may look at it once more after the test body.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto stuck = core::spawn_thread("stuck", [release] {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    core::threads().append(stuck);
    call({w("button4"), "invoke"});
    start(8);  // it waits 5 s for the stopped run
    *release = true;
    EXPECT_TRUE(stuck->join(60));
    // A refused start leaves the flag set. Clearing it would let the old run carry on once it got
    // free.
    EXPECT_TRUE(core::stop_key.load());
    EXPECT_EQ(log_text(), "The bot is still stopping. Press Start Bot again in a moment.\n");
}

TEST_F(ListWindowTest, LinesFromOtherThreadsArriveInOrderWithoutBlocking) {
    open();
    // Held apart from the window and copied into each thread, so that it can still be called after
    // app_ is reset below.
    auto bot = app_->bot();
    constexpr int kThreads = 4, kLines = 150;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([bot, t, &finished] {
            for (int i = 0; i < kLines; ++i) bot->activity("t" + std::to_string(t) + " " + std::to_string(i));
            ++finished;
        });
    // The Tk thread handles no event meanwhile: the callers finish without it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (finished.load() < kThreads && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(finished.load(), kThreads);
    for (auto& w : workers) w.join();
    // The queued lines arrive through the event loop.
    EXPECT_TRUE(pump_until([&] {
        const std::string t = log_text();
        // Each line ends in one newline, so all of them are in once 4 * 150 = 600 are counted.
        return std::count(t.begin(), t.end(), '\n') == kThreads * kLines;
    }));
    // Joined at once, so this line is certainly queued before the Tk thread logs its own.
    std::thread([bot] { bot->activity("queued"); }).join();
    app_->activity("own\nline");  // the Tk thread's own line comes after those still queued
    const std::string text = log_text();
    // The last 16 characters are "queued" with its newline (7), "own" (4) and "line" (5). The
    // two-line text went in as one piece.
    EXPECT_EQ(text.substr(text.size() - 16), "queued\nown\nline\n");
    std::vector<int> next(kThreads, 0);
    size_t pos = 0, lines = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line == "queued") break;
        // Lines of different threads may mix in any way, but those of one thread must count up
        // from 0. "t2 17" belongs to thread 2 and is right only when next[2] is 17. Reading one
        // digit is enough for fewer than ten threads.
        const int t = line[1] - '0';
        EXPECT_EQ(line, "t" + std::to_string(t) + " " + std::to_string(next[t]));
        ++next[t];
        ++lines;
    }
    // Catches lines that were lost at the end of a thread's run, which the order check alone would
    // not notice.
    EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));

    // After the window is gone the bot's threads still log, and return at once.
    app_.reset();
    std::thread late([bot] {
        for (int i = 0; i < 100; ++i) bot->activity("late");
    });
    late.join();
    // Whatever the late lines left in the event queue is handled here, with the window already
    // gone.
    pump(0.05);
}

TEST_F(ListWindowTest, EditOpensTheSettingsWindowCentred) {
    write_records(R"([{"name": "s1", "displayname": "One"}, {"name": "s2", "displayname": "Two"}])");
    open();
    settle();
    call({w("button3"), "invoke"});  // no row selected: nothing
    EXPECT_TRUE(app_->settings_windows().empty());
    EXPECT_TRUE(boxes_->boxes().empty());

    call({w("listbox"), "selection", "set", "1"});
    call({w("button3"), "invoke"});
    ASSERT_EQ(app_->settings_windows().size(), 1u);
    const auto top = app_->settings_windows()[0]->parent();
    EXPECT_EQ(app_->settings_windows()[0]->emulatorid(), "s2");
    EXPECT_EQ(call({"wm", "title", top}), "Emulator: Two");
    EXPECT_EQ(call({"wm", "resizable", top}), "1 1");
    // Tk settles a new window's size and place while it handles events, so they are read only
    // after that.
    pump(0.1);
    const int sw = std::stoi(call({"winfo", "screenwidth", top}));
    const int width = std::stoi(call({"winfo", "width", top}));
    // "wm geometry" gives WIDTHxHEIGHT+X+Y, and the part from the first '+' is the position. On a
    // screen 1000 wide, a window 400 wide belongs at x = (1000 - 400) / 2 = 300.
    EXPECT_EQ(call({"wm", "geometry", top}).substr(call({"wm", "geometry", top}).find('+')),
              "+" + std::to_string((sw - width) / 2) + "+" +
                  std::to_string((std::stoi(call({"winfo", "screenheight", top})) -
                                  std::stoi(call({"winfo", "height", top}))) / 2));
    // The list stays usable beside it.
    call({w("listbox"), "selection", "clear", "0", "end"});
    // "selection set" adds to the selection whatever the select mode, which is why the old row was
    // cleared first.
    call({w("listbox"), "selection", "set", "0"});
    call({w("button3"), "invoke"});
    EXPECT_EQ(app_->settings_windows().size(), 2u);
    // button5 closes the second settings window, and the list forgets it before the click returns.
    // The first stays open.
    call({app_->settings_windows()[1]->widget("button5"), "invoke"});
    EXPECT_EQ(app_->settings_windows().size(), 1u);
}

TEST_F(ListWindowTest, EditOfThePlaceholderLeavesNoEmptyWindow) {
    open();
    call({w("listbox"), "selection", "set", "0"});
    // A toplevel that was made for the edit and left behind when the edit failed would show up as
    // an extra child of ".".
    const auto before = elements(call({"winfo", "children", "."}));
    call({w("button3"), "invoke"});
    EXPECT_TRUE(app_->settings_windows().empty());
    EXPECT_EQ(elements(call({"winfo", "children", "."})), before);
    // The box was answered while the click was still being handled: its wait runs the event loop,
    // and there the closer's timer fires. No pump is needed before this check.
    ASSERT_EQ(boxes_->boxes().size(), 1u);
    EXPECT_EQ(boxes_->boxes()[0].message, "No emulator is stored under the name \"No emulators loaded.\".");
}

TEST_F(ListWindowTest, DeleteInTheSettingsWindowReachesTheList) {
    write_records(R"([{"name": "s1", "displayname": "One"}, {"name": "s2", "displayname": "Two"}])");
    open();
    settle();
    call({w("listbox"), "selection", "set", "0"});
    call({w("button3"), "invoke"});
    ASSERT_EQ(app_->settings_windows().size(), 1u);
    // Copied, because the settings window object is gone once the delete has run.
    const std::string top = app_->settings_windows()[0]->parent();
    call({app_->settings_windows()[0]->widget("deletebutton"), "invoke"});
    EXPECT_FALSE(tk_->exists(top));
    EXPECT_TRUE(app_->settings_windows().empty());
    // The run list changes within the click, while the rows wait for the next refresh, hence the
    // pump below.
    EXPECT_EQ(core::emulatorlist().copy(), Serials{"s2"});
    EXPECT_TRUE(pump_until([&] { return listbox_rows() == Serials{"Two"}; }, 1));
}

TEST_F(ListWindowTest, TheSecondaryWindowIsMadeOnce) {
    open();
    int built = 0;
    auto build = [&](const std::string& window) {
        ++built;
        // Tk refuses a second widget with the same path, so building again into a window that
        // still exists would also fail here.
        call({"ttk::label", window + ".l", "-text", "x"});
    };
    legacy::new_window(*tk_, build);
    legacy::new_window(*tk_, build);
    EXPECT_EQ(built, 1);
    // A withdrawn window is hidden but still exists, so it is not built again. Only destroying it
    // makes the next call build.
    call({"wm", "withdraw", ".legacy_win2"});
    legacy::new_window(*tk_, build);
    EXPECT_EQ(built, 1);
    call({"destroy", ".legacy_win2"});
    legacy::new_window(*tk_, build);  // closed by the user: made anew
    EXPECT_EQ(built, 2);
    EXPECT_TRUE(tk_->exists(".legacy_win2.l"));
}

}  // namespace

namespace {

TEST_F(ListWindowTest, PicturesAreUsedWhenPresentAndOptionalOtherwise) {
    // An icon file that X11 cannot show leaves the default icon.
    testsupport::write_file(dir_ / "veradinbots.ico", std::string("\0\0\1\0garbage", 11));
    std::vector<uchar> png;
    // cv::Mat takes rows before columns: this picture is 40 high and 60 wide, hence the width
    // checked below.
    cv::imencode(".png", cv::Mat(40, 60, CV_8UC3, cv::Scalar(0, 128, 255)), png);
    testsupport::write_file(dir_ / "images" / "ldplayer.png", std::string(png.begin(), png.end()));
    open();
    EXPECT_EQ(call({"wm", "title", "."}), "Veradin Bot Morvane V1.03");
    const std::string image = call({w("labelimage2"), "cget", "-image"});
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(call({"image", "width", image}), "60");
}

TEST_F(ListWindowTest, TheSupportPictureIsTheDrawnSettingsPageAndShows) {
    // Run "veradin-imagegen references images" after changing the drawing.
    const auto committed = testsupport::source_dir() / "images" / "ldplayer.png";
    // Reads the channels as they are in the file. A grey picture or one with transparency then
    // fails the type check instead of being converted to match.
    const cv::Mat file = cv::imread(committed.string(), cv::IMREAD_UNCHANGED);
    const cv::Mat drawn = imagegen::draw_help_picture("ldplayer");
    ASSERT_FALSE(file.empty()) << committed;
    ASSERT_EQ(file.type(), CV_8UC3);
    ASSERT_EQ(file.size(), drawn.size());
    // NORM_INF is the largest difference in any channel of any pixel, so 0 means identical
    // pictures. Type and size are asserted first because cv::norm needs them to agree.
    EXPECT_EQ(cv::norm(file, drawn, cv::NORM_INF), 0);

    std::filesystem::create_directories(dir_ / "images");
    // The window looks for the picture under the working folder, which here is the test's own.
    std::filesystem::copy_file(committed, dir_ / "images" / "ldplayer.png");
    open();
    const std::string image = call({w("labelimage2"), "cget", "-image"});
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(call({"image", "width", image}), std::to_string(drawn.cols));
}

// Returns whatever bytes the test puts in as its screenshot, and answers shell commands with
// nothing.
struct PngDevice : device::Device {
    std::string bytes;
    std::string serial() const override { return "s1"; }
    std::string shell(const std::string&) override { return {}; }
    std::string screencap() override { return bytes; }
};

TEST(ScreenImage, DecodesTheScreenshotOrFails) {
    PngDevice d;
    std::vector<uchar> png;
    cv::imencode(".png", cv::Mat(960, 540, CV_8UC3, cv::Scalar(1, 2, 3)), png);
    d.bytes.assign(png.begin(), png.end());
    const cv::Mat image = legacy::get_curr_device_screen_img(d);
    EXPECT_EQ(image.cols, 540);
    EXPECT_EQ(image.rows, 960);
    // Half of the data still has the PNG header with the full size in it. The call must throw all
    // the same, not return a picture that is only partly filled.
    d.bytes.resize(d.bytes.size() / 2);  // cut short
    EXPECT_THROW(legacy::get_curr_device_screen_img(d), core::RuntimeError);
    // No bytes at all, as from a device that sent nothing, must end in the same kind of error.
    d.bytes.clear();
    EXPECT_THROW(legacy::get_curr_device_screen_img(d), core::RuntimeError);
}

}  // namespace
