// The Setup tab: rows, refresh, edit request and "Load Emulators".
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <chrono>
#include <deque>

#include "core/clock.h"
#include "core/emulator_record.h"
#include "ui/activity_logger.h"
#include "ui/setup_tab.h"
#include "ui/toast.h"
#include "ui_support.h"

using core::Json;
using uitest::wait_until;

namespace {

// Checks how a ui::SetupTab mirrors the store as sorted rows and how its load polls a finder until
// the device count settles, then stores the new serials. Tests change the store through the
// fixture's db_ or script a finder through load(), then compare rows, records, toasts, log lines
// and message boxes. The load's pauses run on a virtual clock installed before any tab is built,
// while the refresh timer is a Qt timer and runs in real time. Boxes are modal, so a ModalAnswerer
// must exist before the action that opens one.
std::vector<std::string> labels_of(const std::vector<ui::EmulatorRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.label);
    return out;
}

// The lines of the tab's log that say why the list could not be read, without their time.
std::vector<std::string> refresh_lines(const ui::SetupTab& tab) {
    std::vector<std::string> out;
    for (const auto& line : tab.log()->toPlainText().split(QLatin1Char('\n'))) {
        const auto at = line.indexOf(QStringLiteral("Cannot refresh the emulator list: "));
        // indexOf gives -1 for a line without the text. In a stamped line it is found at 10, after
        // the time and two blanks, and the cut there drops the stamp.
        if (at >= 0) out.push_back(line.mid(at).toStdString());
    }
    return out;
}

// The placeholder is an ordinary list item, so an empty store shows up here as one entry and not
// as an empty result.
std::vector<std::string> shown(const ui::SetupTab& tab) {
    std::vector<std::string> out;
    for (int i = 0; i < tab.list()->count(); ++i) out.push_back(tab.list()->item(i)->text().toStdString());
    return out;
}

// Answers one scripted device list per poll; the last one repeats.
class ScriptedFinder : public ui::EmulatorFinder {
public:
    // The script must hold at least one list, since list_serials reads the front without checking.
    // The counter is borrowed and has to outlive the finder.
    explicit ScriptedFinder(std::deque<std::vector<std::string>> polls, int* poll_count)
        : polls_(std::move(polls)), poll_count_(poll_count) {}
    void connect() override {}
    std::vector<std::string> list_serials() override {
        ++*poll_count_;
        auto answer = polls_.front();
        // The last list stays in the queue: {}, {d1}, {d1} answers nothing, then d1 for every
        // later poll, however long the load goes on.
        if (polls_.size() > 1) polls_.pop_front();
        return answer;
    }

private:
    std::deque<std::vector<std::string>> polls_;
    int* poll_count_;
};

class Setup : public uitest::UiTest {
protected:
    // Program time moves only by the load's pauses: the 10 s cost nothing and
    // the count of polls is exact, however busy the machine.
    core::ScopedClock virtual_{std::make_shared<testsupport::VirtualClock>()};
    // Each tab gets a pointer to this logger. The tabs are locals of the tests, so they are gone
    // before the fixture destroys it.
    ui::ActivityLogger logger_;

    // Returns the number of polls, which is final because load_emulators comes back only when the
    // load is over. The factory stays in the tab and refers to this call's locals, so a later load
    // on the same tab must come through here or set its own factory first.
    int load(ui::SetupTab& tab, std::deque<std::vector<std::string>> polls) {
        int count = 0;
        tab.set_finder_factory([&] { return std::make_unique<ScriptedFinder>(polls, &count); });
        tab.load_emulators();
        return count;
    }

    // Looks at all toasts that are still children of the tab, so one from an earlier load may be
    // among them.
    static QStringList toasts(const ui::SetupTab& tab) {
        QStringList out;
        for (auto* t : tab.findChildren<ui::Toast*>()) out << t->label()->text();
        return out;
    }
};

}  // namespace

TEST(SetupRows, LabelsAndSortOrder) {
    struct Case {
        const char* what;
        std::vector<Json> records;
        std::vector<std::string> labels;
    };
    // Labels are compared by code point: B (66) comes before a (97) and b (98), "Unknown" before
    // "emulator-5554", and é (233) after z (122). A displayname wins over the name even when it is
    // empty.
    const std::vector<Case> cases = {
        {"empty store", {}, {"No emulators loaded."}},
        {"capitals first, by code point", {{{"displayname", "b"}}, {{"displayname", "B"}}, {{"displayname", "a"}}},
         {"B", "a", "b"}},
        {"name without displayname, then Unknown", {{{"name", "emulator-5554"}}, Json::object()},
         {"Unknown", "emulator-5554"}},
        {"an empty displayname is an empty row", {{{"name", "x"}, {"displayname", ""}}}, {""}},
        {"equal labels stay two rows", {{{"displayname", "same"}}, {{"displayname", "same"}}}, {"same", "same"}},
        {"non-ASCII sorts after ASCII", {{{"displayname", "é"}}, {{"displayname", "z"}}}, {"z", "é"}},
    };
    for (const auto& c : cases) EXPECT_EQ(labels_of(ui::rows_for_records(c.records)), c.labels) << c.what;

    // Equal labels keep store order, and each row keeps its record's serial.
    const auto rows = ui::rows_for_records({{{"name", "s1"}, {"displayname", "same"}},
                                            {{"name", "s2"}, {"displayname", "same"}},
                                            {{"displayname", "Alpha"}}});
    // A record without a name gives an empty serial. The two equal labels stay in the order s1,
    // s2, so the sort must be stable.
    EXPECT_EQ(rows, (std::vector<ui::EmulatorRow>{{"Alpha", ""}, {"same", "s1"}, {"same", "s2"}}));
}

TEST_F(Setup, TheListFollowsTheStoreAndKeepsTheCurrentRowWhenNothingChanged) {
    ui::SetupTab tab(&logger_);
    // The constructor has already read the store; no timer tick is needed for the first rows.
    EXPECT_EQ(shown(tab), std::vector<std::string>{"No emulators loaded."});
    EXPECT_EQ(tab.list()->currentRow(), 0);
    EXPECT_TRUE(tab.refresh_timer()->isActive());
    EXPECT_EQ(tab.refresh_timer()->interval(), 1000);

    db_->insert(core::new_emulator_record("emulator-5556"));
    db_->insert(core::new_emulator_record("emulator-5554"));
    db_->insert(core::new_emulator_record("127.0.0.1:5565"));
    // The timer picks the records up within about a second.
    ASSERT_TRUE(wait_until([&] { return tab.list()->count() == 3; }, 2500));
    EXPECT_EQ(shown(tab), (std::vector<std::string>{"127.0.0.1:5565", "emulator-5554", "emulator-5556"}));

    tab.list()->setCurrentRow(2);
    tab.refresh_from_db();
    // A rebuilt list would go back to row 0, as after the rename below, so row 2 proves that
    // nothing was rebuilt.
    EXPECT_EQ(tab.list()->currentRow(), 2) << "an unchanged store leaves the list alone";

    // A rename moves the row to its sorted place and makes the first row current.
    db_->update(Json{{"displayname", "Zeta"}}, core::where("name", "127.0.0.1:5565"));
    tab.refresh_from_db();
    // Z (90) sorts before e (101), so the renamed record keeps the first place that its old label
    // had.
    EXPECT_EQ(shown(tab), (std::vector<std::string>{"Zeta", "emulator-5554", "emulator-5556"}));
    EXPECT_EQ(tab.list()->currentRow(), 0);

    // A re-keyed record keeps its label but its row must carry the new serial.
    db_->update(Json{{"name", "127.0.0.1:5557"}}, core::where("name", "emulator-5556"));
    tab.refresh_from_db();
    // The label is still "emulator-5556", so a comparison of labels alone would see no change and
    // leave the old serial on the row. An edit would then ask for a record that no longer exists.
    EXPECT_EQ(tab.list()->item(2)->data(Qt::UserRole).toString(), "127.0.0.1:5557");
}

TEST_F(Setup, AnUnreadableStoreLeavesTheListAsItIsAndSaysWhyOnce) {
    db_->insert(core::new_emulator_record("emulator-5554"));
    ui::SetupTab tab(&logger_);
    testsupport::write_file(dir_ / "emulator.json", "{not json");
    // Three failed refreshes stand for three timer ticks; the reason must be logged by the first
    // alone.
    for (int tick = 0; tick < 3; ++tick) tab.refresh_from_db();
    EXPECT_EQ(shown(tab), std::vector<std::string>{"emulator-5554"});
    EXPECT_EQ(refresh_lines(tab).size(), 1u);
    // Read again, then unreadable again: said again.
    testsupport::write_file(dir_ / "emulator.json", "");
    // An empty file reads as an empty store. This success in between is what allows the same
    // reason to be logged a second time.
    tab.refresh_from_db();
    testsupport::write_file(dir_ / "emulator.json", "{not json");
    tab.refresh_from_db();
    EXPECT_EQ(refresh_lines(tab).size(), 2u);
}

// The refresh runs every second on the window's thread: it waits for nobody,
// whatever holds the store, with the store's waits as long as they are for a
// click. The list stays; a reason is said once; once the store reads, the
// list follows it again.
TEST_F(Setup, ARefreshWaitsForNobodyAndSaysWhyOnce) {
    using testsupport::StoreObstacle;
    const auto path = dir_ / "emulator.json";
    struct Case {
        StoreObstacle::Kind kind;
        std::string said;  // the log line, or none
    };
    const Case cases[] = {
        {StoreObstacle::HeldCopy,
         path.string() + " is missing, and the copy that its last write left in " + path.string() +
             ".tmp.77.0 cannot be read: Permission denied. Nothing was changed. Close the program that holds that "
             "copy (a virus scanner or a sync client) and try again: the copy then takes its place."},
        {StoreObstacle::LockedWhileMissing, "Another program is using " + path.string() + ": it holds the lock " +
                                                path.string() + ".lock. Close that program and try again."},
        {StoreObstacle::ThreadWaitingForLock, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each round starts from a whole file with two records, whatever the obstacle before it
        // left behind.
        testsupport::write_file(path, R"({"_default": {"1": {"name": "a"}, "2": {"name": "b"}}})");
        ui::SetupTab tab(&logger_);
        // Without the timer, the three calls below are the only refreshes, and none can slip in
        // while the obstacle is being set up or released.
        tab.refresh_timer()->stop();
        ASSERT_EQ(shown(tab), (std::vector<std::string>{"a", "b"}));
        // The insert is the write that gets stuck in the ThreadWaitingForLock case; its record c
        // appears in the list only after the release.
        StoreObstacle obstacle(c.kind, path, [] { core::EMULATOR_DB()->insert(Json{{"name", "c"}}); });
        if (c.kind == StoreObstacle::ThreadWaitingForLock) {
            // The refresh has to meet a writer that is already waiting; a refresh before that
            // would find the store free and prove nothing.
            ASSERT_TRUE(wait_until([&] { return obstacle.writer_waiting(); }));
        }
        for (int tick = 0; tick < 3; ++tick) {
            const auto start = std::chrono::steady_clock::now();
            tab.refresh_from_db();
            // Real time, since the window stands still for as long as a refresh takes, and the
            // next one is due after a second.
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
        }
        EXPECT_EQ(shown(tab), (std::vector<std::string>{"a", "b"}));
        // One line for three ticks, or none when another thread of this program is merely waiting
        // for the lock.
        EXPECT_EQ(refresh_lines(tab),
                  c.said.empty() ? std::vector<std::string>{}
                                 : std::vector<std::string>{"Cannot refresh the emulator list: " + c.said});
        // The release comes before the refresh, so that the refresh reads a free store and, in the
        // waiting case, one that already holds c.
        obstacle.release();
        tab.refresh_from_db();
        const std::vector<std::string> after = c.kind == StoreObstacle::ThreadWaitingForLock
                                                   ? std::vector<std::string>{"a", "b", "c"}
                                                   : std::vector<std::string>{"a", "b"};
        EXPECT_EQ(shown(tab), after);
    }
}

TEST_F(Setup, EditSendsTheRowTextAndSerialOrAsksForASelection) {
    ui::SetupTab tab(&logger_);
    QSignalSpy edit(&tab, &ui::SetupTab::editRequested);
    tab.btn_edit()->click();  // the placeholder row is current and behaves like any row
    ASSERT_EQ(edit.count(), 1);
    // The placeholder sends its text with an empty serial, so whoever receives the signal has to
    // cope with a row that has no record.
    EXPECT_EQ(edit.at(0).at(0).toString(), "No emulators loaded.");
    EXPECT_EQ(edit.at(0).at(1).toString(), "");

    db_->insert(Json{{"name", "emulator-5554"}, {"displayname", "Farm <b>1</b>"}});
    tab.refresh_from_db();
    tab.btn_edit()->click();
    ASSERT_EQ(edit.count(), 2);
    EXPECT_EQ(edit.at(1).at(0).toString(), "Farm <b>1</b>");
    EXPECT_EQ(edit.at(1).at(1).toString(), "emulator-5554");

    // Row -1 leaves the list without a current row, the one state in which the tab asks for a
    // selection instead of sending a signal.
    tab.list()->setCurrentRow(-1);
    uitest::ModalAnswerer answer;
    tab.btn_edit()->click();
    EXPECT_EQ(edit.count(), 2);
    ASSERT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(answer.boxes()[0].title, "Select one");
    EXPECT_EQ(answer.boxes()[0].text, "Please select an emulator to edit.");
}

TEST_F(Setup, StartStopAndTheLogBus) {
    ui::SetupTab tab(&logger_);
    QSignalSpy start(&tab, &ui::SetupTab::startRequested);
    QSignalSpy stop(&tab, &ui::SetupTab::stopRequested);
    tab.btn_start()->click();
    tab.btn_start()->click();
    tab.btn_stop()->click();
    // The tab passes on both presses; refusing a second start is left to the window.
    EXPECT_EQ(start.count(), 2);
    EXPECT_EQ(stop.count(), 1);
    emit logger_.line("12:00:00  <i>plain</i>");
    emit logger_.line("12:00:01  second");
    // The markup comes back literally, so the pane must append plain text and not HTML.
    EXPECT_EQ(tab.log()->toPlainText(), "12:00:00  <i>plain</i>\n12:00:01  second");
    EXPECT_TRUE(tab.log()->isReadOnly());
}

TEST_F(Setup, PollingEndsOnTwoEqualNonZeroCounts) {
    struct Case {
        const char* what;
        std::deque<std::vector<std::string>> polls;
        int expected_polls;
        std::vector<std::string> stored;
    };
    // The load ends when a poll finds as many devices as the one before and that number is not
    // zero. For 1, 2, 2 the second poll differs from the first and the third matches, so three
    // polls run. In "counts, not serials" 2 equals 2 although c2 became c3, and the last list is
    // what gets stored.
    const std::vector<Case> cases = {
        {"2 then 2", {{"a1", "a2"}, {"a1", "a2"}}, 2, {"a1", "a2"}},
        {"1, 2, 2", {{"b1"}, {"b1", "b2"}, {"b1", "b2"}}, 3, {"b1", "b2"}},
        {"counts, not serials", {{"c1", "c2"}, {"c1", "c3"}}, 2, {"c1", "c3"}},
        {"0 then 1, 1", {{}, {"d1"}, {"d1"}}, 3, {"d1"}},
    };
    ui::SetupTab tab(&logger_);
    for (const auto& c : cases) {
        // The cases share one store, so the records of the case before are removed first; they
        // would otherwise appear among the names.
        for (const auto& d : db_->all()) db_->remove(core::where("name", d.record["name"]));
        EXPECT_EQ(load(tab, c.polls), c.expected_polls) << c.what;
        std::vector<std::string> names;
        for (const auto& r : records()) names.push_back(r["name"]);
        EXPECT_EQ(names, c.stored) << c.what;
    }
}

TEST_F(Setup, LoadStoresNewSerialsOnlyAndToastsTheCounts) {
    db_->insert(Json{{"name", "emulator-5554"}, {"displayname", "kept"}, {"wait", 7}});
    db_->insert(core::new_emulator_record("emulator-5556"));
    ui::SetupTab tab(&logger_);
    // The two lengths sit on either side of the limit: a serial of 39 characters is stored, one of
    // 40 is dropped.
    const std::string s39(39, 'x'), s40(40, 'y');
    // Six entries lose the empty one and the one of 40 characters, which leaves four. Two of those
    // are already stored, hence "Loaded 4" and "New: 2". The list is given twice so that the
    // counts match on the second poll.
    load(tab, {{"emulator-5554", "emulator-5556", "", s40, "127.0.0.1:5565", s39},
               {"emulator-5554", "emulator-5556", "", s40, "127.0.0.1:5565", s39}});
    const auto recs = records();
    ASSERT_EQ(recs.size(), 4u);
    // The whole record is compared, so a load that reset the displayname or the wait of a known
    // serial would fail.
    EXPECT_EQ(recs[0], (Json{{"name", "emulator-5554"}, {"displayname", "kept"}, {"wait", 7}}));
    EXPECT_EQ(recs[2], core::new_emulator_record("127.0.0.1:5565"));
    EXPECT_FALSE(recs[2].contains("zombietype"));
    EXPECT_EQ(recs[3]["name"], s39);
    EXPECT_EQ(toasts(tab), QStringList{"Loaded 4 emulator(s). New: 2"});
    EXPECT_EQ(tab.list()->count(), 4) << "the list refreshes at once";

    // A single list is enough, since the finder repeats it and the second poll matches the first.
    load(tab, {{"emulator-5554", "emulator-5556", "127.0.0.1:5565"}});
    EXPECT_EQ(records().size(), 4u);
    EXPECT_TRUE(toasts(tab).contains("Loaded 3 emulator(s). New: 0"));
}

// A store that cannot be written ends the load with a line in the log; the
// list stays and no toast claims a load.
TEST_F(Setup, ALoadThatTheStoreRefusesSaysWhyInTheLog) {
    db_->insert(core::new_emulator_record("emulator-5554"));  // the lock file exists
    ui::SetupTab tab(&logger_);
    {
        // The block limits the obstacle to the load, so the folder is writable again before the
        // store is read for the last check.
        testsupport::Unwritable folder(dir_.path());
        load(tab, {{"emulator-5556"}, {"emulator-5556"}});
    }
    EXPECT_TRUE(toasts(tab).isEmpty());
    const QStringList lines = tab.log()->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].mid(10).toStdString(),
              "Load error: " + (dir_ / "emulator.json").string() + " cannot be written: Operation not permitted");
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(Setup, NothingFoundRunsTheWholeTenSecondsAndSaysSo) {
    ui::SetupTab tab(&logger_);
    uitest::ModalAnswerer answer;
    const auto clock = core::clock();
    const double start = clock->now();
    // An empty serial and one of 45 characters are both unusable, so each poll counts as zero, and
    // equal zeros do not end the load.
    const int polls = load(tab, {{"", std::string(45, 'z')}});
    const double elapsed = clock->now() - start;
    EXPECT_GE(elapsed, 10.0);
    EXPECT_LT(elapsed, 10.5);
    // 10 s / 0.4 s gives 25 pauses. With a poll at the start and one after each pause there can be
    // 26, depending on how the sums of 0.4 round.
    EXPECT_GE(polls, 25);  // one every 0.4 s
    EXPECT_LE(polls, 26);
    ASSERT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(answer.boxes()[0].title, "ADB / Emulators not found");
    EXPECT_EQ(answer.boxes()[0].text,
              "No emulator has been found.\nStart LDPlayer or BlueStacks and enable ADB (see Support tab).");
    EXPECT_EQ(answer.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(toasts(tab).isEmpty());
}

TEST_F(Setup, OnlyTheFinalPollIsStored) {
    ui::SetupTab tab(&logger_);
    // The counts run 1, 2, 2. "early" is missing from the last poll, so it must not be stored; a
    // load that gathered serials from every poll would keep it.
    load(tab, {{"early"}, {"a", "b"}, {"a", "b"}});
    std::vector<std::string> names;
    for (const auto& r : records()) names.push_back(r["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Setup, ALoadRunsOneAtATimeAndKeepsTheWindowResponsive) {
    ui::SetupTab tab(&logger_);
    int loads = 0, polls = 0, ticks = 0;
    bool disabled_while_loading = false;
    tab.set_finder_factory([&] {
        ++loads;
        // Counts 0, 0, 1, 1: the two equal zeros do not end the load, the two ones do, after four
        // polls.
        return std::make_unique<ScriptedFinder>(std::deque<std::vector<std::string>>{{}, {}, {"a"}, {"a"}}, &polls);
    });
    // Events that arrive while it polls: a timer, and a second press.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    // With an interval of 0 the timer fires on each pass of the event loop, so its ticks measure
    // how often the load lets events run.
    tick.start(0);
    // Queued before the load starts, so it runs during the first pause. The second load_emulators
    // call must return without asking for a finder, which keeps `loads` at 1.
    QTimer::singleShot(0, &tab, [&] {
        disabled_while_loading = !tab.btn_load()->isEnabled();
        tab.load_emulators();
    });
    tab.load_emulators();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(polls, 4);
    EXPECT_TRUE(disabled_while_loading);
    EXPECT_TRUE(tab.btn_load()->isEnabled());
    EXPECT_FALSE(tab.loading());
    // Four polls have three pauses between them; handling events once per poll would give only a
    // few ticks, far from 20.
    EXPECT_GE(ticks, 20) << "events run throughout each 0.4 s pause, not once per poll";
}

TEST_F(Setup, AnEndedLoadStopsPollingAndStoresAndShowsNothing) {
    ui::SetupTab tab(&logger_);
    uitest::ModalAnswerer answer;
    const double start = core::clock()->now();
    // Runs from the events of the first pause. Without it, the empty answers would keep the load
    // polling for the full ten seconds.
    QTimer::singleShot(0, &tab, [&] { tab.end_load(); });
    const int polls = load(tab, {{}});
    EXPECT_EQ(polls, 1);
    // At most the one pause of 0.4 s that was under way may pass in virtual time.
    EXPECT_LT(core::clock()->now() - start, 0.5);
    // Ending a load is not the same as finding nothing, so the "not found" box must stay away.
    EXPECT_TRUE(answer.boxes().empty());
    EXPECT_TRUE(toasts(tab).isEmpty());
}
