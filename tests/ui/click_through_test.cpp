// A toast over a button. A user's click goes through the X server, which
// hands it to the top window under the pointer, so these tests send their
// input with XTest rather than to a widget. The toast asks nothing of the
// user: the button under it must get the click while the toast is still up,
// and the keyboard stays where it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <filesystem>
#include <memory>

#include "core/clock.h"
#include "core/emulator_record.h"
#include "core/run_state.h"
#include "support/testsupport.h"
#include "ui/emulator_editor.h"
#include "ui/main_window.h"
#include "ui/setup_tab.h"
#include "ui/toast.h"
#include "ui_support.h"

#include "x_input.h"  // last: Xlib's macros clash with Qt's names

namespace fs = std::filesystem;
using uitest::wait_until;
using uitest::XInput;

namespace {

// The centre of `w` in X screen coordinates.
QPoint centre_on_screen(const QWidget* w) {
    return (QPointF(w->mapToGlobal(w->rect().center())) * w->devicePixelRatioF()).toPoint();
}

// The X server has mapped the window and asked Qt to draw it.
bool exposed(const QWidget* w) { return w->windowHandle() && w->windowHandle()->isExposed(); }

// The screen under `w`'s window, with any window over it (the toast), for a person to look at.
void shoot(const QWidget* w, const std::string& name) {
    const QWidget* window = w->window();
    const QRect r = window->frameGeometry();
    const QPixmap pm = window->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const fs::path dir = testsupport::build_dir() / "ui-screenshots";
    fs::create_directories(dir);
    pm.save(QString::fromStdString((dir / name).string()), "PNG");
}

// Sees one device, at once.
class OneDevice : public ui::EmulatorFinder {
public:
    void connect() override {}
    std::vector<std::string> list_serials() override { return {"emulator-5554"}; }
};

class ClickThroughToast : public uitest::UiTest {
protected:
    // Waits until `toast` is on the screen over `button`, clicks the button's
    // centre through the X server, and expects the button to go down while the
    // toast is still up (the screenshot is taken then).
    void click_under(ui::Toast* toast, QPushButton* button, const std::string& shot) {
        ASSERT_TRUE(wait_until([&] { return exposed(toast); }));
        const QPoint target = centre_on_screen(button);
        // Without the toast over the button this test would show nothing.
        const QRect over = toast->frameGeometry();
        ASSERT_TRUE(over.contains(target)) << "toast at " << over.x() << "," << over.y() << " " << over.width()
                                           << "x" << over.height() << ", button centre " << target.x() << ","
                                           << target.y();
        auto pressed = std::make_shared<bool>(false);
        auto toast_up = std::make_shared<bool>(false);
        QObject::connect(button, &QPushButton::pressed, toast, [=] {
            *pressed = true;
            *toast_up = toast->isVisible();
            shoot(button, shot);
        });
        x_.click(target);
        EXPECT_TRUE(wait_until([&] { return *pressed; })) << "the click never reached the button";
        EXPECT_TRUE(*toast_up) << "the button went down only after the toast had gone";
    }

    void SetUp() override { ASSERT_TRUE(x_.ok()); }

    XInput x_;
};

}  // namespace

TEST_F(ClickThroughToast, TheEditorsCloseUnderSettingsSavedClosesTheEditorAndTypingStaysInTheEditor) {
    db_->insert(core::new_emulator_record("emulator-5554"));
    ui::EmulatorEditor editor("emulator-5554", "emulator-5554");
    editor.move(40, 40);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(wait_until([&] { return exposed(&editor) && QApplication::activeWindow() == &editor; }));
    editor.le_display()->setFocus();
    editor.save();
    auto* toast = editor.findChild<ui::Toast*>();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->label()->text(), "Settings saved ✅");
    ASSERT_TRUE(wait_until([&] { return exposed(toast); }));

    x_.type("x");
    EXPECT_TRUE(wait_until([&] { return editor.le_display()->text() == "emulator-5554x"; }))
        << editor.le_display()->text().toStdString();
    EXPECT_EQ(QApplication::activeWindow(), &editor);

    click_under(toast, editor.btn_close(), "toast-over-editor-close.png");
    EXPECT_TRUE(wait_until([&] { return !editor.isVisible(); }));
    EXPECT_EQ(editor.result(), QDialog::Accepted);
}

TEST_F(ClickThroughToast, StopUnderTheLoadToastStopsTheBot) {
    core::ScopedClock virtual_clock(std::make_shared<testsupport::VirtualClock>());
    ui::MainWindow w;
    w.setup()->set_finder_factory([] { return std::make_unique<OneDevice>(); });
    w.move(40, 40);
    w.show();
    ASSERT_TRUE(wait_until([&] { return exposed(&w); }));
    w.setup()->btn_load()->click();  // returns once the load has stored and toasted
    auto* toast = w.setup()->findChild<ui::Toast*>();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->label()->text(), "Loaded 1 emulator(s). New: 1");

    click_under(toast, w.setup()->btn_stop(), "toast-over-stop.png");
    EXPECT_TRUE(wait_until([&] { return core::stop_key.load(); }));
    EXPECT_TRUE(w.setup()->log()->toPlainText().endsWith("Stop requested."));
}
