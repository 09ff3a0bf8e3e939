// The whole program in a real X window with a private adb server and a
// simulated device that plays the scripted game and is seen as a running
// emulator: load, edit, start, stop, close. The program runs in a
// child process (this executable with --scenario) so that its exit status is
// the program's own; the child writes what it saw to a report file and leaves
// screenshots under the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "app/app_main.h"
#include "core/json_text.h"
#include "bot_support.h"
#include "game_device.h"
#include "support/adb/adb_fixture.h"
#include "support/emulators/emulator_desktop.h"
#include "support/testsupport.h"
#include "support/xvfb.h"
#include "ui/emulator_editor.h"
#include "ui/main_window.h"
#include "ui/setup_tab.h"
#include "ui/toast.h"
#include "ui_support.h"

namespace fs = std::filesystem;
using uitest::wait_until;

namespace {

// ---- the child: the program, driven from inside its own event loop ----

struct Report {
    std::ofstream out;
    void put(const std::string& key, const QString& value) {
        QString v = value;
        v.replace('\n', "\\n");
        out << key << "=" << v.toStdString() << "\n";
        out.flush();
    }
};

void shoot(QWidget* w, const fs::path& file) {
    w->raise();
    w->activateWindow();
    for (auto* toast : w->findChildren<ui::Toast*>())
        if (toast->isVisible()) toast->raise();  // a toast stays above its window
    uitest::spin(400);  // let the X server paint it
    // The screen where the window lies, so windows over it (a toast) show too.
    QPixmap pm;
    if (QScreen* screen = w->screen()) {
        const QRect r = w->frameGeometry();
        pm = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    }
    if (pm.isNull() || pm.width() < 10) pm = w->grab();
    fs::create_directories(file.parent_path());
    pm.save(QString::fromStdString(file.string()), "PNG");
}

// Each of the editor's four tabs, as editor-TAB-THEME.png.
void shoot_editor_tabs(ui::EmulatorEditor* editor, const fs::path& shots, const std::string& theme) {
    const char* const names[] = {"basics", "hunt", "gather", "emulator"};
    for (int i = 0; i < editor->tabs()->count() && i < 4; ++i) {
        editor->tabs()->setCurrentIndex(i);
        shoot(editor, shots / ("editor-" + std::string(names[i]) + "-" + theme + ".png"));
    }
    editor->tabs()->setCurrentIndex(0);
}

ui::MainWindow* main_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* mw = qobject_cast<ui::MainWindow*>(w)) return mw;
    return nullptr;
}

void drive(Report& report, const fs::path& shots, const std::string& serial) {
    ui::MainWindow* w = main_window();
    if (!w) {
        report.put("error", "no main window");
        QApplication::exit(3);
        return;
    }
    wait_until([&] { return w->isVisible(); });
    report.put("title", w->windowTitle());
    ui::SetupTab* setup = w->setup();
    auto log_text = [&] { return setup->log()->toPlainText(); };

    // Load Emulators: the simulated device is stored and listed.
    setup->btn_load()->click();
    QStringList rows;
    for (int i = 0; i < setup->list()->count(); ++i) rows << setup->list()->item(i)->text();
    report.put("rows", rows.join("|"));
    QStringList toasts;
    for (auto* t : setup->findChildren<ui::Toast*>()) toasts << t->label()->text();
    report.put("toasts", toasts.join("|"));

    // The editor, opened on the device's row; it is modal, so it is driven from a timer.
    const auto found = setup->list()->findItems(QString::fromStdString(serial), Qt::MatchExactly);
    if (!found.isEmpty()) setup->list()->setCurrentItem(found.first());
    QTimer::singleShot(300, [&report, shots] {
        auto* editor = qobject_cast<ui::EmulatorEditor*>(QApplication::activeModalWidget());
        if (!editor) {
            report.put("editor", "not open");
            if (QWidget* m = QApplication::activeModalWidget()) m->close();
            return;
        }
        report.put("editor", editor->windowTitle());
        report.put("editor_width", QString::number(editor->width()));
        editor->cb_collectvip()->setChecked(true);
        editor->cb_hunt()->setChecked(true);
        editor->sleep_slider()->setValue(30);
        editor->cmb_ztype()->setCurrentText("Lumber");
        editor->le_display()->setText("Sim Farm");
        editor->btn_save()->click();  // its toast shows on the first picture
        shoot_editor_tabs(editor, shots, "dark");
        editor->btn_close()->click();
    });
    setup->btn_edit()->click();  // returns when the editor closes
    wait_until([&] { return setup->list()->findItems("Sim Farm", Qt::MatchExactly).size() == 1; }, 2500);
    report.put("rows_after_edit", [&] {
        QStringList r;
        for (int i = 0; i < setup->list()->count(); ++i) r << setup->list()->item(i)->text();
        return r.join("|");
    }());

    // Start Bot: the emulator is prepared, its cycle starts and plays; then Stop.
    setup->btn_start()->click();
    const QString s = QString::fromStdString(serial);
    wait_until([&] { return log_text().contains("Connected to: " + s); }, 30000);
    wait_until([&] { return log_text().contains(s + " - "); }, 30000);  // a routine's line
    shoot(w, shots / "setup-running-dark.png");
    w->toggle_theme(true);
    shoot(w, shots / "setup-running-light.png");
    report.put("status_running", w->statusBar()->currentMessage());
    setup->btn_stop()->click();
    const bool finished =
        wait_until([&] { return w->statusBar()->currentMessage() == "Bot finished."; }, 30000);
    report.put("finished", finished ? "yes" : "no");

    // The Support tab and the editor in both themes (the light one is on).
    w->tabs()->setCurrentIndex(1);
    shoot(w, shots / "support-light.png");
    w->toggle_theme(false);
    shoot(w, shots / "support-dark.png");
    w->tabs()->setCurrentIndex(0);
    w->toggle_theme(true);
    QTimer::singleShot(300, [shots] {
        if (auto* editor = qobject_cast<ui::EmulatorEditor*>(QApplication::activeModalWidget())) {
            shoot_editor_tabs(editor, shots, "light");
            editor->btn_close()->click();
        } else if (QWidget* m = QApplication::activeModalWidget()) {
            m->close();
        }
    });
    setup->btn_edit()->click();
    w->toggle_theme(false);

    w->close();
    report.put("log", log_text());
    report.put("visible_after_close", w->isVisible() ? "yes" : "no");
}

int scenario(int argc, char** argv) {
    // argv: exe --scenario REPORT SHOTS SERIAL
    if (argc < 5) return 2;
    Report report{std::ofstream(argv[2])};
    const fs::path shots = argv[3];
    const std::string serial = argv[4];
    char* args[] = {argv[0], nullptr};
    const int rc = app::program_main(1, args, [&] { QTimer::singleShot(200, [&] { drive(report, shots, serial); }); });
    report.put("rc", QString::number(rc));
    return rc;
}

// ---- the test ----

std::map<std::string, std::string> read_report(const fs::path& file) {
    std::map<std::string, std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

bool port_listens(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

bool png_with_content(const fs::path& file) {
    QImage img(QString::fromStdString(file.string()));
    return !img.isNull() && img.width() >= 200 && img.height() >= 150;
}

}  // namespace

TEST(WindowEndToEnd, LoadEditStartStopAndCloseInARealWindow) {
    testsupport::AdbServer server;
    testsupport::EmulatorDesktop desktop;
    bottest::prepare_game_dir(server.workdir());
    testsupport::SimDevice phone(server, bottest::playing("game.json"));
    desktop.add_emulator(phone.port());
    const fs::path shots = testsupport::build_dir() / "ui-screenshots";
    const fs::path report_file = server.workdir() / "report.txt";

    // A display of its own: no other test's window covers the screenshots.
    testsupport::PrivateXvfb x;
    ASSERT_FALSE(x.display().empty());
    auto env = server.environment();
    for (const auto& v : desktop.environment()) env.push_back(v);
    env.emplace_back("QT_QPA_PLATFORM", "xcb");
    env.emplace_back("DISPLAY", x.display());
    const auto run = testsupport::run(fs::read_symlink("/proc/self/exe"),
                                      {"--scenario", report_file.string(), shots.string(), phone.serial()},
                                      server.workdir(), env, 150);
    auto report = read_report(report_file);
    ASSERT_EQ(run.exit_code, 0) << run.err << "\n" << run.out;
    EXPECT_EQ(report["rc"], "0");
    EXPECT_EQ(report["title"], "Veradin Bot Morvane");

    // Load Emulators stored the device.
    EXPECT_EQ(report["rows"], phone.serial());
    EXPECT_EQ(report["toasts"], "Loaded 1 emulator(s). New: 1");

    // The editor saved its options into the store.
    EXPECT_EQ(report["editor"], "Edit Emulator — " + phone.serial());
    EXPECT_GE(std::stoi(report["editor_width"]), 820);
    EXPECT_EQ(report["rows_after_edit"], "Sim Farm");
    const auto store = core::parse_json_text(testsupport::read_file(server.workdir() / "emulator.json"));
    const auto& record = store["_default"]["1"];
    EXPECT_EQ(record["name"], phone.serial());
    EXPECT_EQ(record["displayname"], "Sim Farm");
    EXPECT_EQ(record["collectvip"], 1);
    EXPECT_EQ(record["darklings"], 1);
    EXPECT_EQ(record["wait"], 30);
    EXPECT_EQ(record["zombietype"], "Lumber");

    // Start Bot ran the worker and the emulator's cycle; Stop ended it.
    const std::string log = report["log"];
    const std::string s = phone.serial();
    for (const std::string& line : {std::string("Starting bot…"), "  Connected to: " + s, "  " + s + " Started...",
                                   "  " + s + " - ", std::string("Stop requested."),
                                   "Edited emulator: " + s, std::string("Closing… stopping workers.")})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_LT(log.find("Connected to: "), log.find("Stop requested."));
    EXPECT_EQ(report["finished"], "yes");
    EXPECT_EQ(report["visible_after_close"], "no");

    // Closing shut our own adb server down.
    EXPECT_FALSE(port_listens(server.port()));

    for (const std::string theme : {"dark", "light"}) {
        for (const std::string shot : {"setup-running-", "support-", "editor-basics-", "editor-hunt-",
                                       "editor-gather-", "editor-emulator-"})
            EXPECT_TRUE(png_with_content(shots / (shot + theme + ".png"))) << shot << theme;
    }
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--scenario") return scenario(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
