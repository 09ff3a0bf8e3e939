#include "app/app_main.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "core/process_start.h"
#include "core/run_state.h"
#include "ui/bot_worker.h"
#include "ui/main_window.h"
#include "ui/theme.h"

namespace app {

int run_main(int argc, char** argv, const std::function<void()>& after_show) {
    QApplication application(argc, argv);
    ui::apply_theme(application, true);
    int rc = 0;
    {
        ui::MainWindow window;
        window.show();
        if (after_show) after_show();
        rc = application.exec();
    }
    // Cycle and cool-down threads, and a worker still in the bot's start, are
    // not waited for. While any still runs, leave now rather than tear down Qt
    // and the libraries they use.
    if (core::threads().any_running() || ui::BotWorker::any_running()) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(rc);
    }
    return rc;
}

int program_main(int argc, char** argv, const std::function<void()>& after_show) {
    try {
        core::process_start();
        return run_main(argc, argv, after_show);
    } catch (const std::exception& e) {
        std::cerr << "veradin-bot: " << e.what() << std::endl;
        return 1;
    } catch (...) {
        std::cerr << "veradin-bot: unknown error" << std::endl;
        return 1;
    }
}

}  // namespace app
