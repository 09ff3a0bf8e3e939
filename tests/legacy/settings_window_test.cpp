// The settings window, built under X and driven through Tk.
#include <gtest/gtest.h>

#include "core/run_state.h"
#include "legacy/settings_window.h"
#include "legacy_fixture.h"

namespace {

using legacytest::TkTest;

class SettingsWindowTest : public TkTest {
protected:
    void TearDown() override {
        app_.reset();
        TkTest::TearDown();
    }
    std::shared_ptr<legacy::App3> open(const std::string& displayname) {
        top_ = ".settings" + std::to_string(++windows_);
        call({"toplevel", top_});
        app_ = legacy::App3::create(tk_, top_, displayname, [this](const std::string& line) { log_.push_back(line); });
        return app_;
    }
    std::string w(const std::string& name) { return app_->widget(name); }
    std::string var(const std::string& name) { return tk_->get_var(app_->var(name)); }
    std::string text(const std::string& member) { return call({w(member), "cget", "-text"}); }

    std::shared_ptr<legacy::App3> app_;
    std::string top_;
    int windows_ = 0;
    std::vector<std::string> log_;
};

TEST_F(SettingsWindowTest, TabsAndTheirTexts) {
    write_records(R"([{"name": "s1", "displayname": "One"}])");
    open("One");
    EXPECT_EQ(call({"wm", "title", top_}), "Emulator: One");
    const std::string tabs = top_ + ".tabs";
    const char* const titles[] = {"Basics", "Hunt Monsters", "Gather", "Emulator Settings"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(call({tabs, "tab", std::to_string(i), "-text"}), titles[i]);

    const std::pair<const char*, const char*> texts[] = {
        {"check_frame", "Select Features"},
        {"check_1", "Train Troops"},
        {"check_2", "Heal Troops"},
        {"check_3", "Collect Daily VIP"},
        {"check_4", "Alliance Helps"},
        {"check_5", "Collect Alliance Gifts"},
        {"check_6", "Heal Troops"},
        {"sleeplable", "End of Cycle Sleep Time in Minutes: 0"},
        {"labeldisclaimer6", "Join Discord for Support."},
        {"darklingscheck_frame", "Select Features"},
        {"darkling1", "Hunt Monsters"},
        {"darkling2", "Grain Blight"},
        {"darkling3", "Timber Blight"},
        {"darkling4", "Herb Blight"},
        {"labeldarklings", "Insert Monster Level to Hunt (Leave at 0 to find highest level)"},
        {"check_frame2", "Select What To Gather"},
        {"radio_1", "Gather Food"},
        {"radio_2", "Gather Wood"},
        {"radio_3", "Gather Electricity"},
        {"emulator_frame", "Emulator Options"},
        {"labelemuname", "Insert Emulator name"},
        {"deletebutton", "Delete Emulator"}};
    for (const auto& [member, t] : texts) EXPECT_EQ(text(member), t) << member;
    for (const char* save : {"button", "button4", "button2", "button3"}) EXPECT_EQ(text(save), "Save Settings");
    for (const char* close : {"button5", "button8", "button6", "button7"}) EXPECT_EQ(text(close), "Close");
    // The two "Heal Troops" switches are different options.
    EXPECT_EQ(call({w("check_2"), "cget", "-variable"}), app_->var("cityrss"));
    EXPECT_EQ(call({w("check_6"), "cget", "-variable"}), app_->var("traintroops"));
    EXPECT_EQ(call({w("scale"), "cget", "-to"}), "120");
}

struct LoadCase {
    const char* record;  // fields after name and displayname
    const char* kind;    // the kind variable after loading
    const char* level;   // the level entry
    const char* sleep;   // the label's minutes
    double scale;
    bool hunt, troops;
};

TEST_F(SettingsWindowTest, LoadsTheStoredValues) {
    const LoadCase cases[] = {
        {R"("darklings": 1, "darklingslevel": 7, "wait": 15, "zombietype": "Lumber", "troops": 1)", "Lumber", "7", "15",
         15, true, true},
        {R"("darklings": 2, "darklingslevel": -3, "wait": -5, "zombietype": "Herb", "troops": 2)", "Herb", "0", "0", 0,
         false, false},
        // Setting the scale runs its command: the label follows the scale's end.
        {R"("darklingslevel": "12", "wait": 200, "zombietype": "Timber")", "", "12", "120", 120, false, false},
        {R"("zombietype": "Herbs")", "", "0", "0", 0, false, false},
        {"", "Grain", "0", "0", 0, false, false},  // as Load Emulators stores it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        write_store(std::string(R"({"_default": {"1": {"name": "s1", "displayname": "E")") +
                    (*c.record ? ", " : "") + c.record + "}}}");
        open("E");
        EXPECT_EQ(var("zombietype"), c.kind);
        EXPECT_EQ(call({w("darkling3"), "instate", "selected"}), std::string(c.kind) == "Lumber" ? "1" : "0");
        EXPECT_EQ(call({w("entrydarklings"), "get"}), c.level);
        EXPECT_EQ(text("sleeplable").substr(std::string("End of Cycle Sleep Time in Minutes: ").size()), c.sleep);
        EXPECT_DOUBLE_EQ(std::stod(call({w("scale"), "get"})), c.scale);
        EXPECT_EQ(tk_->get_bool_var(app_->var("barbs")), c.hunt);
        EXPECT_EQ(tk_->get_bool_var(app_->var("troops")), c.troops);
        EXPECT_EQ(call({w("entryemulator"), "get"}), "E");
        call({"destroy", top_});
        app_.reset();
    }
}

TEST_F(SettingsWindowTest, TheSleepLabelRoundsHalfToEven) {
    write_records(R"([{"name": "s1", "displayname": "One"}])");
    open("One");
    const std::pair<const char*, const char*> cases[] = {{"30.5", "30"}, {"31.5", "32"}, {"119.6", "120"}};
    for (const auto& [position, shown] : cases) {
        call({w("scale"), "set", position});
        EXPECT_EQ(text("sleeplable"), std::string("End of Cycle Sleep Time in Minutes: ") + shown) << position;
    }
}

TEST_F(SettingsWindowTest, TheLevelEntryTakesWholeNumbersOnly) {
    write_records(R"([{"name": "s1", "displayname": "One"}])");
    open("One");
    const std::string entry = w("entrydarklings");
    call({entry, "delete", "0", "end"});
    call({entry, "insert", "end", "12"});
    call({entry, "insert", "end", "a"});
    call({entry, "insert", "end", "-"});
    call({entry, "insert", "end", ".5"});
    call({entry, "insert", "end", "[exec touch " + (dir_ / "ran").string() + "]"});
    EXPECT_EQ(call({entry, "get"}), "12");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "ran"));
    call({entry, "delete", "0", "end"});
    EXPECT_EQ(call({entry, "get"}), "");  // may be emptied while typing; saved as 0
    call({w("button4"), "invoke"});
    EXPECT_EQ(store()["_default"]["1"]["darklingslevel"], "0");
    EXPECT_EQ(call({entry, "cget", "-validate"}), "key");  // still checking after a refusal
}

TEST_F(SettingsWindowTest, SaveWritesTheControlsAndFollowsTheSerial) {
    write_records(R"([{"name": "s1", "displayname": "One", "darklings": 0, "darklingslevel": 0, "cityrss": 0,
       "traintroops": 0, "collectvip": 0, "alliancehelps": 0, "wait": 0, "breadoption": 0, "woodoption": 0,
       "stoneoption": 0, "alliancegifts": 0, "troops": 0, "bountymissions": 1}])");
    open("One");
    call({w("darkling1"), "invoke"});
    call({w("darkling4"), "invoke"});
    call({w("check_6"), "invoke"});
    call({w("radio_2"), "invoke"});
    call({w("entrydarklings"), "delete", "0", "end"});
    call({w("entrydarklings"), "insert", "0", "25"});
    call({w("scale"), "set", "37.5"});
    call({w("entryemulator"), "delete", "0", "end"});
    call({w("entryemulator"), "insert", "0", " Renamed "});
    call({w("button2"), "invoke"});  // the Gather tab's Save
    EXPECT_EQ(store_text(),
              R"({"_default": {"1": {"name": "s1", "displayname": " Renamed ", "darklings": 1, )"
              R"("darklingslevel": "25", "cityrss": 0, "traintroops": 1, "collectvip": 0, "alliancehelps": 0, )"
              R"("wait": 38, "breadoption": 0, "woodoption": 1, "stoneoption": 0, "alliancegifts": 0, )"
              R"("troops": 0, "bountymissions": 1, "zombietype": "Herb"}}})");
    EXPECT_TRUE(tk_->exists(top_));  // a save leaves the window open

    // The window keeps its serial: later saves and the delete still find the record.
    call({w("check_1"), "invoke"});
    call({w("button"), "invoke"});
    EXPECT_EQ(store()["_default"]["1"]["troops"], 1);
    core::emulatorlist().replace({"s0", "s1"});
    call({w("deletebutton"), "invoke"});
    EXPECT_TRUE(store()["_default"].empty());
    EXPECT_EQ(core::emulatorlist().copy(), std::vector<std::string>{"s0"});
    EXPECT_FALSE(tk_->exists(top_));
    EXPECT_TRUE(log_.empty());
}

TEST_F(SettingsWindowTest, ASaveThatFailsIsReportedAndLeavesTheWindow) {
    write_records(R"([{"name": "s1", "displayname": "One"}])");
    open("One");
    // The file turns into a folder: every write fails.
    std::filesystem::remove(dir_ / "emulator.json");
    std::filesystem::create_directory(dir_ / "emulator.json");
    call({w("button3"), "invoke"});
    call({w("deletebutton"), "invoke"});
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[0].rfind("Save error: ", 0), 0u) << log_[0];
    EXPECT_EQ(log_[1].rfind("Delete error: ", 0), 0u) << log_[1];
    EXPECT_TRUE(tk_->exists(top_));
}

TEST_F(SettingsWindowTest, TwoRecordsOfOneNameEditTheFirst) {
    write_records(R"([{"name": "s1", "displayname": "Same", "wait": 3}, {"name": "s2", "displayname": "Same"}])");
    open("Same");
    EXPECT_EQ(app_->emulatorid(), "s1");
    EXPECT_EQ(text("sleeplable"), "End of Cycle Sleep Time in Minutes: 3");
}

TEST_F(SettingsWindowTest, AnUnreadableOptionFailsTheBuild) {
    write_records(R"([{"name": "s1", "displayname": "One", "wait": "soon"}])");
    top_ = ".broken";
    call({"toplevel", top_});
    EXPECT_THROW(legacy::App3::create(tk_, top_, "One"), core::RuntimeError);
    call({"destroy", top_});  // no handler of the failed window is left behind
    pump(0.05);
}

TEST_F(SettingsWindowTest, TheNotebookFitsTheSelectedTab) {
    write_records(R"([{"name": "s1", "displayname": "One"}])");
    open("One");
    const std::string tabs = top_ + ".tabs";
    for (const char* page : {"gatherframe", "emulatorframe", "basicframe"}) {
        call({tabs, "select", w(page)});
        pump(0.05);
        EXPECT_EQ(call({tabs, "cget", "-width"}), call({"winfo", "reqwidth", w(page)})) << page;
        EXPECT_EQ(call({tabs, "cget", "-height"}), call({"winfo", "reqheight", w(page)})) << page;
    }
    EXPECT_NE(call({"winfo", "reqheight", w("gatherframe")}), call({"winfo", "reqheight", w("basicframe")}));
}

}  // namespace
