#pragma once
// Helpers for the window suites: a QApplication per test program, waiting
// while events run, answering modal boxes, and a private store per test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/store.h"
#include "support/testsupport.h"

namespace uitest {

// Runs events until `done` answers true or `ms` pass; answers `done()`.
inline bool wait_until(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Answers every modal dialog that opens while it lives: a message box is
// recorded and closed; any other dialog goes to `on_dialog` (closed when unset).
class ModalAnswerer {
public:
    struct Box {
        QString title;
        QString text;
        Qt::TextFormat format;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };

    explicit ModalAnswerer(std::function<void(QDialog*)> on_dialog = {}) : on_dialog_(std::move(on_dialog)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    const std::vector<Box>& boxes() const { return boxes_; }

private:
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        // A box on the stack can reuse an earlier one's address: mark, don't compare.
        if (!w || w->property("uitest_answered").toBool()) return;
        w->setProperty("uitest_answered", true);
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes_.push_back({box->windowTitle(), box->text(), box->textFormat(), box->icon(), box->standardButtons()});
            box->accept();
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            if (on_dialog_)
                on_dialog_(dialog);
            else
                dialog->reject();
        }
    }

    QTimer timer_;
    std::vector<Box> boxes_;
    std::function<void(QDialog*)> on_dialog_;
};

// A working directory and store of its own, a clean run state, and an ADB
// server port nobody uses, so that a close's "adb kill-server" can touch nothing.
class UiTest : public ::testing::Test {
protected:
    UiTest()
        : cwd_(dir_.path()),
          adb_port_("ANDROID_ADB_SERVER_PORT", std::to_string(testsupport::free_tcp_port())) {
        core::reset_run_state_for_tests();
        db_ = core::EmulatorStore::open(dir_ / "emulator.json");
        core::set_process_stores(db_, core::EmulatorStore::open(dir_ / "emulator.json"));
    }
    ~UiTest() override {
        core::stop_key.store(true);
        for (const auto& t : core::threads().copy()) t->join(5.0);
        core::set_process_stores(nullptr, nullptr);
        core::reset_run_state_for_tests();
    }

    std::vector<core::Json> records() {
        std::vector<core::Json> out;
        for (auto& d : db_->all()) out.push_back(d.record);
        return out;
    }

    testsupport::TempDir dir_;
    testsupport::ScopedCwd cwd_;
    testsupport::ScopedEnv adb_port_;
    std::shared_ptr<core::EmulatorStore> db_;
};

// The two programs a user starts by hand, with the title of their window.
struct Program {
    const char* name;
    const char* title;
};
inline constexpr Program kPrograms[] = {{"veradin-bot", "Veradin Bot Morvane"},
                                        {"veradin-legacy", "Veradin Bot Morvane V1.03"}};

}  // namespace uitest
