#include "app/app_main.h"

#include <QApplication>

#include <exception>

#include "core/console.h"
#include "core/constants.h"
#include "core/process_start.h"
#include "core/run_state.h"
#include "ui/bot_worker.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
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
    if (core::threads().any_running() || ui::BotWorker::any_running()) core::exit_at_once(rc);
    return rc;
}

namespace {

// Whether windows on this platform reach a person who can answer them.
bool seen_by_someone() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

int start_failed(int argc, char** argv, const std::string& sentence) {
    // Before anything Qt says about the box: its messages queue behind.
    core::say_error("veradin-bot: " + sentence);
    try {
        const QString title = QString::fromUtf8(core::APP_NAME.data(), static_cast<qsizetype>(core::APP_NAME.size()));
        const QString text = QString::fromStdString(sentence);
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            ui::show_message(nullptr, QMessageBox::Critical, title, text);
        } else if (!QCoreApplication::instance()) {
#ifndef _WIN32
            // Without a display Qt would end the process at once: fall back to
            // no window at all, and the line on standard error alone.
            QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
            if (platforms.isEmpty()) platforms = "xcb";
            if (!platforms.endsWith("offscreen")) qputenv("QT_QPA_PLATFORM", platforms + ";offscreen");
#endif
            int args = argc;
            QApplication application(args, argv);
            if (seen_by_someone()) {
                ui::apply_theme(application, true);
                ui::show_message(nullptr, QMessageBox::Critical, title, text);
            }
        }
    } catch (...) {
        // The line on standard error stands.
    }
    return 1;
}

int program_main(int argc, char** argv, const std::function<void()>& after_show) {
    try {
        core::process_start();
        return run_main(argc, argv, after_show);
    } catch (const std::exception& e) {
        return start_failed(argc, argv, e.what());
    } catch (...) {
        return start_failed(argc, argv, "unknown error");
    }
}

}  // namespace app
