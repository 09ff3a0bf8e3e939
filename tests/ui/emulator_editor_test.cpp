// The emulator editor: what it opens, shows, saves and deletes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

#include "core/emulator_record.h"
#include "core/store_file.h"
#include "ui/emulator_editor.h"
#include "ui/toast.h"
#include "ui_support.h"

using core::Json;

namespace {

class Editor : public uitest::UiTest {
protected:
    QStringList toasts(const ui::EmulatorEditor& e) {
        QStringList out;
        for (auto* t : e.findChildren<ui::Toast*>()) out << t->label()->text();
        return out;
    }
    std::vector<std::string> keys_of(const Json& record) {
        std::vector<std::string> out;
        for (auto it = record.begin(); it != record.end(); ++it) out.push_back(it.key());
        return out;
    }
};

}  // namespace

TEST_F(Editor, LayoutTitleAndStartingValues) {
    ui::EmulatorEditor e("nobody", "");
    EXPECT_EQ(e.windowTitle(), "Edit Emulator — nobody");
    ASSERT_EQ(e.tabs()->count(), 4);
    const QStringList tabs = {"Basics", "Hunt Monsters", "Gather", "Emulator Settings"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e.tabs()->tabText(i), tabs[i]);
    EXPECT_FALSE(e.tabs()->usesScrollButtons());
    EXPECT_EQ(e.tabs()->elideMode(), Qt::ElideNone);
    EXPECT_EQ(e.sleep_label()->text(), "End of Cycle Sleep Time (min): 0");
    EXPECT_EQ(e.sleep_slider()->maximum(), 120);
    EXPECT_EQ(e.sp_beast_lvl()->maximum(), 99);
    EXPECT_EQ(e.sp_beast_lvl()->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_EQ(e.cmb_ztype()->currentText(), "Grain");
    EXPECT_EQ(e.cmb_ztype()->count(), 3);
    EXPECT_EQ(e.le_display()->text(), "nobody");
    EXPECT_FALSE(e.cb_hunt()->isChecked());
    // The dialog's own rules win over the application sheet's 11 points.
    e.show();
    EXPECT_EQ(e.le_display()->font().pointSize(), 12);
    EXPECT_EQ(e.sleep_label()->font().pointSize(), 12);
    EXPECT_TRUE(e.styleSheet().contains("QCheckBox::indicator{width:22px; height:22px;}"));
    EXPECT_EQ(e.cb_bountymissions()->text(), "Collect Rewards");
    EXPECT_EQ(e.cb_stone()->text(), "Gather Herbs");

    e.sleep_slider()->setValue(45);
    EXPECT_EQ(e.sleep_label()->text(), "End of Cycle Sleep Time (min): 45");
}

TEST_F(Editor, FillsFromTheRecordClampingToTheWidgetsRanges) {
    db_->insert(Json{{"name", "emulator-5554"}, {"displayname", "Farm"}, {"darklings", 1}, {"darklingslevel", 150},
                     {"collectvip", 1}, {"alliancehelps", 0}, {"wait", 150}, {"woodoption", 2},
                     {"zombietype", "Herb"}, {"bountymissions", "1"}});
    ui::EmulatorEditor e("Farm", "emulator-5554");
    EXPECT_TRUE(e.cb_hunt()->isChecked());
    EXPECT_TRUE(e.cb_collectvip()->isChecked());
    EXPECT_FALSE(e.cb_alliancehelps()->isChecked());
    EXPECT_TRUE(e.cb_wood()->isChecked());
    EXPECT_FALSE(e.cb_bread()->isChecked());
    EXPECT_TRUE(e.cb_bountymissions()->isChecked());
    EXPECT_EQ(e.sp_beast_lvl()->value(), 99);
    EXPECT_EQ(e.sleep_slider()->value(), 120);
    EXPECT_EQ(e.sleep_label()->text(), "End of Cycle Sleep Time (min): 120");
    EXPECT_EQ(e.cmb_ztype()->currentText(), "Herb");

    e.save();
    const Json saved = records()[0];
    EXPECT_EQ(saved["wait"], 120);
    EXPECT_EQ(saved["darklingslevel"], 99);
    EXPECT_EQ(saved["zombietype"], "Herb");
}

TEST_F(Editor, WithoutASerialItLooksUpByDisplayNameThenBySerial) {
    db_->insert(Json{{"name", "X"}, {"displayname", "first"}, {"wait", 1}});
    db_->insert(Json{{"name", "other"}, {"displayname", "X"}, {"wait", 2}});
    db_->insert(Json{{"name", "third"}, {"displayname", "X"}, {"wait", 3}});
    EXPECT_EQ(ui::EmulatorEditor("X").sleep_slider()->value(), 2);      // display name wins, first in store
    EXPECT_EQ(ui::EmulatorEditor("first").sleep_slider()->value(), 1);  // by display name
    EXPECT_EQ(ui::EmulatorEditor::get_emulator_id("X"), "other");
    EXPECT_EQ(ui::EmulatorEditor::get_emulator_id("nope"), std::nullopt);
    // The row's serial decides, whatever the display name says.
    EXPECT_EQ(ui::EmulatorEditor("X", "X").sleep_slider()->value(), 1);
}

TEST_F(Editor, SaveWritesThirteenMembersInOrderAndLeavesTheOthers) {
    db_->insert(core::new_emulator_record("emulator-5554"));
    db_->update(Json{{"cityrss", 1}, {"troops", 1}}, core::where("name", "emulator-5554"));
    ui::EmulatorEditor e("emulator-5554", "emulator-5554");
    e.cb_hunt()->setChecked(true);
    e.sp_beast_lvl()->setValue(12);
    e.cb_collectvip()->setChecked(true);
    e.cb_alliancehelps()->setChecked(true);
    e.cb_bountymissions()->setChecked(true);
    e.sleep_slider()->setValue(30);
    e.cb_bread()->setChecked(true);
    e.cb_stone()->setChecked(true);
    e.cb_traintroops()->setChecked(true);
    e.cb_alliancegifts()->setChecked(true);
    e.le_display()->setText("  Main farm \t");
    e.save();
    const Json r = records()[0];
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"name", "displayname", "darklings", "darklingslevel", "cityrss",
                                                    "traintroops", "collectvip", "alliancehelps", "wait",
                                                    "breadoption", "woodoption", "stoneoption", "alliancegifts",
                                                    "troops", "bountymissions", "zombietype"}));
    EXPECT_EQ(r, (Json{{"name", "emulator-5554"}, {"displayname", "Main farm"}, {"darklings", 1},
                       {"darklingslevel", 12}, {"cityrss", 1}, {"traintroops", 1}, {"collectvip", 1},
                       {"alliancehelps", 1}, {"wait", 30}, {"breadoption", 1}, {"woodoption", 0},
                       {"stoneoption", 1}, {"alliancegifts", 1}, {"troops", 1}, {"bountymissions", 1},
                       {"zombietype", "Grain"}}));
    EXPECT_EQ(toasts(e), QStringList{"Settings saved ✅"});
    EXPECT_NE(e.result(), QDialog::Accepted) << "a save leaves the dialog open";

    // A sparse record gains the missing members after its own, in save order.
    db_->insert(Json{{"name", "sparse"}, {"wait", 5}});
    ui::EmulatorEditor s("sparse", "sparse");
    s.le_display()->setText("   ");
    s.save();
    const Json sparse = records()[1];
    EXPECT_EQ(sparse["displayname"], "sparse") << "blanks only: the opening name";
    EXPECT_EQ(keys_of(sparse),
              (std::vector<std::string>{"name", "wait", "displayname", "darklings", "darklingslevel", "collectvip",
                                        "alliancehelps", "bountymissions", "breadoption", "woodoption",
                                        "stoneoption", "zombietype", "traintroops", "alliancegifts"}));
}

TEST_F(Editor, SaveAndDeleteFollowTheOpenedRecordAfterARename) {
    db_->insert(Json{{"name", "emulator-5554"}, {"displayname", "Old"}});
    db_->insert(Json{{"name", "emulator-5556"}, {"displayname", "Old2"}});
    ui::EmulatorEditor e("Old", "emulator-5554");
    e.le_display()->setText("Old2");  // now shares a label with the other record
    e.save();
    e.cb_wood()->setChecked(true);
    e.save();
    EXPECT_EQ(records()[0]["woodoption"], 1);
    EXPECT_FALSE(records()[1].contains("woodoption")) << "the other record is untouched";
    EXPECT_EQ(toasts(e).size(), 2);

    uitest::ModalAnswerer answer;
    e.delete_this();
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0]["name"], "emulator-5556");
    ASSERT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(answer.boxes()[0].title, "Deleted");
    EXPECT_EQ(answer.boxes()[0].text, "Emulator 'Old' deleted.");
    EXPECT_EQ(e.result(), QDialog::Accepted);
}

TEST_F(Editor, WithoutASerialARenameLosesTheRecordAsTheLookupByNameSays) {
    db_->insert(Json{{"name", "emulator-5554"}, {"displayname", "Old"}});
    ui::EmulatorEditor e("Old");
    e.le_display()->setText("New");
    e.save();
    uitest::ModalAnswerer answer;
    e.save();
    ASSERT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(answer.boxes()[0].title, "Missing emulator");
    EXPECT_EQ(answer.boxes()[0].text, "Could not find emulator identifier.");
    e.delete_this();  // finds nothing: no box, stays open
    EXPECT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(Editor, NoRecordMeansAWarningOnSaveAndNothingOnDelete) {
    db_->insert(Json{{"name", "kept"}});
    const std::string before = testsupport::read_file(dir_ / "emulator.json");
    uitest::ModalAnswerer answer;
    ui::EmulatorEditor e("No emulators loaded.", "");
    e.save();
    e.delete_this();
    ASSERT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(answer.boxes()[0].title, "Missing emulator");
    EXPECT_EQ(testsupport::read_file(dir_ / "emulator.json"), before);
    EXPECT_NE(e.result(), QDialog::Accepted);

    // A serial whose record went away meanwhile is treated the same.
    ui::EmulatorEditor gone("kept", "kept");
    db_->remove(core::where("name", "kept"));
    gone.save();
    EXPECT_EQ(answer.boxes().size(), 2u);
    EXPECT_TRUE(records().empty());
}

// Another window or program, through a handle of its own, re-keys the record
// while the editor is open. Save and Delete read the file, not what this
// handle's cache remembers: opened by its serial, they find nothing and say
// so, and never "saved" or "deleted"; opened by its display name (next test),
// the save reaches the record under its new serial.
TEST_F(Editor, SaveAndDeleteAfterAnotherHandleReKeyedTheRecord) {
    db_->insert(Json{{"name", "emulator-5554"}, {"displayname", "Old"}});
    ui::EmulatorEditor by_serial("Old", "emulator-5554");
    db_->search(core::where("name", "emulator-5554"));  // remembered before the re-keying
    core::EmulatorStore::open(dir_ / "emulator.json")
        ->update(Json{{"name", "127.0.0.1:5555"}}, core::where("name", "emulator-5554"));
    const std::string rekeyed = testsupport::read_file(dir_ / "emulator.json");

    uitest::ModalAnswerer answer;
    by_serial.cb_wood()->setChecked(true);
    by_serial.save();
    by_serial.delete_this();
    EXPECT_TRUE(toasts(by_serial).isEmpty());
    ASSERT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(answer.boxes()[0].title, "Missing emulator");
    EXPECT_EQ(testsupport::read_file(dir_ / "emulator.json"), rekeyed);
    EXPECT_NE(by_serial.result(), QDialog::Accepted);
}

TEST_F(Editor, OpenedByNameASaveFindsTheRecordThatAnotherHandleReKeyed) {
    db_->insert(Json{{"name", "emulator-5554"}, {"displayname", "Old"}});
    ui::EmulatorEditor by_name("Old");
    db_->search(core::where("displayname", "Old"));  // remembered before the re-keying
    core::EmulatorStore::open(dir_ / "emulator.json")
        ->update(Json{{"name", "127.0.0.1:5555"}}, core::where("name", "emulator-5554"));
    uitest::ModalAnswerer answer;
    by_name.cb_bread()->setChecked(true);
    by_name.save();
    EXPECT_TRUE(answer.boxes().empty());
    EXPECT_EQ(toasts(by_name).size(), 1);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0]["name"], "127.0.0.1:5555");
    EXPECT_EQ(records()[0]["breadoption"], 1);
}

// The record goes between the lookup and the write (another program re-keys it
// while it holds the store's lock): the store's answer decides, so Save warns
// and Delete says nothing, as for a record that was never there.
TEST_F(Editor, SaveAndDeleteTrustWhatTheStoreDid) {
    const auto path = dir_ / "emulator.json";
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "delete" : "save");
        testsupport::write_file(path, R"({"_default": {"1": {"name": "emulator-5554", "displayname": "Old"}}})");
        const std::string rekeyed = R"({"_default": {"1": {"name": "127.0.0.1:5555", "displayname": "Old"}}})";
        ui::EmulatorEditor e("Old", "emulator-5554");
        uitest::ModalAnswerer answer;
        std::promise<void> holding;
        std::thread other([&] {
            testsupport::HeldStoreLock held(path);
            holding.set_value();
            // Once the editor has looked the record up and waits for the lock
            // inside its write, the other program changes the file.
            auto busy_for = [&](double seconds) {
                const auto since = std::chrono::steady_clock::now();
                while (std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count() < seconds) {
                    core::store_file::AtOnce at_once;
                    try {
                        core::EmulatorStore::open(path);
                        return false;
                    } catch (const core::StoreBusy&) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                }
                return true;
            };
            for (int i = 0; i < 2000 && !busy_for(0.3); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            testsupport::write_file(path, rekeyed);
        });
        holding.get_future().wait();
        if (deleting)
            e.delete_this();
        else
            e.save();
        other.join();
        EXPECT_TRUE(toasts(e).isEmpty());
        EXPECT_EQ(testsupport::read_file(path), rekeyed);
        if (deleting) {
            EXPECT_TRUE(answer.boxes().empty());
            EXPECT_NE(e.result(), QDialog::Accepted);
        } else {
            ASSERT_EQ(answer.boxes().size(), 1u);
            EXPECT_EQ(answer.boxes()[0].title, "Missing emulator");
        }
    }
}

TEST_F(Editor, SeveralRecordsWithOneSerialAreSavedAndDeletedTogether) {
    db_->insert(Json{{"name", "dup"}, {"displayname", "a"}});
    db_->insert(Json{{"name", "dup"}, {"displayname", "b"}});
    db_->insert(Json{{"name", "keep"}});
    ui::EmulatorEditor e("a", "dup");
    e.cb_bread()->setChecked(true);
    e.save();
    EXPECT_EQ(records()[0]["breadoption"], 1);
    EXPECT_EQ(records()[1]["breadoption"], 1);
    uitest::ModalAnswerer answer;
    e.delete_this();
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0]["name"], "keep");
}

TEST_F(Editor, EnterNeverPressesAButtonAndNamesStayPlainText) {
    db_->insert(Json{{"name", "emulator-5554"}, {"displayname", "<b>bold</b> & co"}});
    ui::EmulatorEditor e("<b>bold</b> & co", "emulator-5554");
    e.show();
    e.tabs()->setCurrentIndex(3);
    QApplication::setActiveWindow(&e);
    uitest::ModalAnswerer answer;  // a pressed "Delete Emulator" would open its box
    for (QWidget* target : {static_cast<QWidget*>(e.le_display()), static_cast<QWidget*>(e.btn_delete())}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
    }
    uitest::spin(100);
    EXPECT_EQ(records().size(), 1u) << "Enter deleted the emulator";
    EXPECT_TRUE(answer.boxes().empty());
    EXPECT_TRUE(e.isVisible());
    for (auto* b : e.findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
        EXPECT_FALSE(b->autoDefault()) << b->text().toStdString();
    }

    e.delete_this();
    ASSERT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(answer.boxes()[0].text, "Emulator '<b>bold</b> & co' deleted.");
    EXPECT_EQ(answer.boxes()[0].format, Qt::PlainText);
}

TEST_F(Editor, AStoreThatFailsIsLoggedAndShownAndTheDialogStaysOpen) {
    db_->insert(Json{{"name", "emulator-5554"}, {"displayname", "Farm"}});
    ui::EmulatorEditor e("Farm", "emulator-5554");
    QSignalSpy log(&e, &ui::EmulatorEditor::log);
    uitest::ModalAnswerer answer;
    testsupport::write_file(dir_ / "emulator.json", "{not json");
    e.save();
    e.delete_this();
    ASSERT_EQ(answer.boxes().size(), 2u);
    EXPECT_EQ(answer.boxes()[0].title, "Save error");
    EXPECT_EQ(answer.boxes()[1].title, "Delete error");
    for (const auto& box : answer.boxes()) EXPECT_EQ(box.icon, QMessageBox::Warning);
    ASSERT_EQ(log.count(), 2);
    EXPECT_TRUE(log.at(0).at(0).toString().startsWith("Save error: "));
    EXPECT_EQ(answer.boxes()[0].text, log.at(0).at(0).toString());
    EXPECT_TRUE(log.at(1).at(0).toString().startsWith("Delete error: "));
    EXPECT_TRUE(toasts(e).isEmpty()) << "no \"saved\" toast for a save that failed";
    EXPECT_NE(e.result(), QDialog::Accepted);
    EXPECT_EQ(testsupport::read_file(dir_ / "emulator.json"), "{not json");
}
