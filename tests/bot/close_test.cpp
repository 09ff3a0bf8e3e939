// Closing the program while emulator cycles run: the window's close, then
// the process's end, with the bot's threads still at work.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <fstream>

#include "app/app_main.h"
#include "bot_support.h"
#include "game_device.h"
#include "core/run_state.h"
#include "support/adb/adb_fixture.h"
#include "support/emulators/emulator_desktop.h"
#include "ui/setup_tab.h"

namespace {

std::string g_self;

// The child: the program's own main; once its window shows, press Start Bot,
// and close the window as soon as the cycle has started.
int close_while_running(int argc, char** argv, const std::string& done_file) {
    return app::program_main(argc, argv, [done_file] {
        auto* timer = new QTimer(qApp);  // ends with the application
        QObject::connect(timer, &QTimer::timeout, [timer, done_file] {
            for (QWidget* w : QApplication::allWidgets()) {
                auto* setup = qobject_cast<ui::SetupTab*>(w);
                if (!setup) continue;
                if (setup->log()->toPlainText().contains(" Started...")) {
                    timer->stop();
                    std::ofstream(done_file) << (core::threads().any_running() ? "running" : "ended");
                    for (QWidget* top : QApplication::topLevelWidgets()) top->close();
                } else if (setup->btn_start()->isEnabled() && !setup->log()->toPlainText().contains("Connected")) {
                    setup->btn_start()->click();
                }
            }
        });
        timer->start(50);
    });
}

TEST(BotClose, ClosingWhileCyclesRunEndsTheProcessCleanly) {
    testsupport::AdbServer server;
    testsupport::EmulatorDesktop desktop;
    bottest::prepare_game_dir(server.workdir());
    testsupport::SimDevice phone(server, bottest::playing("game.json"));
    desktop.add_emulator(phone.port());
    {
        testsupport::ScopedCwd cwd(server.workdir());
        bottest::store_all_switches_on(phone.serial());
    }
    auto env = server.environment();
    for (const auto& v : desktop.environment()) env.push_back(v);
    env.emplace_back("QT_QPA_PLATFORM", "offscreen");
    const auto done = server.workdir() / "state-at-close.txt";
    const auto r = testsupport::run(g_self, {"--close-while-running", done.string()}, server.workdir(), env, 120);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(testsupport::read_file(done), "running");
    EXPECT_LT(r.seconds, 60);
}

}  // namespace

int main(int argc, char** argv) {
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    if (argc == 3 && std::string(argv[1]) == "--close-while-running") {
        char* args[] = {argv[0], nullptr};
        return close_while_running(1, args, argv[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
