#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFile>
#include <QIcon>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

#include "core/constants.h"
#include "core/run_state.h"
#include "core/notice.h"
#include "core/store.h"
#include "ui/activity_logger.h"
#include "ui/emulator_editor.h"
#include "ui/links.h"
#include "ui/setup_tab.h"
#include "ui/support_tab.h"
#include "ui/theme.h"

namespace ui {

namespace {
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(qstr(core::APP_NAME));
    const QString icon = qstr(core::ICON_PATH);
    if (QFile::exists(icon)) setWindowIcon(QIcon(icon));

    logger_ = new ActivityLogger(this);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* tabs = new QTabWidget;
    layout->addWidget(tabs);
    setCentralWidget(central);

    setup_ = new SetupTab(logger_);
    support_ = new SupportTab;
    tabs->addTab(setup_, QStringLiteral("Setup"));
    tabs->addTab(support_, QStringLiteral("Support"));

    // Keeps the first tab 8 px in from the left edge.
    auto* spacer = new QWidget;
    spacer->setFixedWidth(8);
    spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    tabs->setCornerWidget(spacer, Qt::TopLeftCorner);

    tabs->setTabIcon(0, tinted_icon(this, QStyle::SP_ComputerIcon));
    tabs->setTabIcon(1, tinted_icon(this, QStyle::SP_MessageBoxInformation));

    is_dark_ = true;
    tabs_ = tabs;
    statusBar()->showMessage(QStringLiteral("Ready"));

    connect(setup_, &SetupTab::startRequested, this, &MainWindow::on_start);
    connect(setup_, &SetupTab::stopRequested, this, &MainWindow::on_stop);
    connect(setup_, &SetupTab::editRequested, this, &MainWindow::on_edit);

    adjustSize();
    append_log(QStringLiteral("✨ Welcome to Morvane Bot - ") + QString::fromLatin1(links::MAKER) +
               QStringLiteral(" ✨"));
    // What the program did on its own (a copy of emulator.json put back, the
    // plain icon search taken) shows here, from any thread, since the process started.
    core::set_notice_sink([logger = logger_](const std::string& line) { logger->log(QString::fromStdString(line)); });
}

MainWindow::~MainWindow() {
    core::set_notice_sink(nullptr);
    // Destroying a running QThread aborts the process: let it run out instead.
    if (worker_ && worker_->isRunning()) {
        worker_->disconnect(this);
        (void)worker_.release();
    }
}

void MainWindow::append_log(const QString& text) { logger_->log(text); }

void MainWindow::on_start() {
    if (worker_ && worker_->isRunning()) {
        append_log(QStringLiteral("The bot is already starting or running. Stop it before starting again."));
        return;
    }
    std::vector<std::string> names;
    try {
        for (const auto& doc : core::EMULATOR_DB()->all()) {
            const auto it = doc.record.find("name");
            if (it == doc.record.end() || !it->is_string()) continue;
            const std::string name = it->get<std::string>();
            if (!name.empty()) names.push_back(name);
        }
        names = core::unique_serials(names);
    } catch (const std::exception& e) {
        append_log(QStringLiteral("Error starting worker: ") + QString::fromStdString(e.what()));
        return;
    } catch (...) {
        append_log(QStringLiteral("Error starting worker: unknown error"));
        return;
    }
    if (names.empty()) {
        append_log(QStringLiteral("No emulators loaded. Click 'Load Emulators' first."));
        return;
    }
    append_log(QStringLiteral("Starting bot…"));
    try {
        worker_ = std::make_unique<BotWorker>(std::move(names), starter_);
        connect(worker_.get(), &BotWorker::log, this, &MainWindow::append_log, Qt::QueuedConnection);
        connect(worker_.get(), &BotWorker::done, this,
                [this] { statusBar()->showMessage(QStringLiteral("Bot finished.")); }, Qt::QueuedConnection);
        worker_->start();
    } catch (const std::exception& e) {
        append_log(QStringLiteral("Error starting worker: ") + QString::fromStdString(e.what()));
    } catch (...) {
        append_log(QStringLiteral("Error starting worker: unknown error"));
    }
}

void MainWindow::on_stop() {
    core::stop_key.store(true);
    try {
        core::stopprogram();
        append_log(QStringLiteral("Stop requested."));
    } catch (const std::exception& e) {
        append_log(QStringLiteral("Stop error: ") + QString::fromStdString(e.what()));
    } catch (...) {
        append_log(QStringLiteral("Stop error: unknown error"));
    }
}

void MainWindow::on_edit(const QString& display_name, const QString& serial) {
    try {
        EmulatorEditor editor(display_name, serial, this);
        connect(&editor, &EmulatorEditor::log, this, &MainWindow::append_log);
        editor.exec();
    } catch (...) {
        return;
    }
    append_log(QStringLiteral("Edited emulator: ") + display_name);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    try {
        append_log(QStringLiteral("Closing… stopping workers."));
    } catch (...) {
    }
    try {
        // A load polling in the window's events must not outlive the window.
        setup_->end_load();
    } catch (...) {
    }
    try {
        core::stop_key.store(true);
        core::stopprogram();
        core::killprogram();
    } catch (...) {
    }
    if (worker_) {
        try {
            worker_->stop_all();
        } catch (...) {
        }
        try {
            worker_->wait(QDeadlineTimer(5000));
        } catch (...) {
        }
    }
    QMainWindow::closeEvent(event);
    event->accept();
}

void MainWindow::toggle_theme(bool checked) {
    try {
        is_dark_ = !checked;
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) apply_theme(*app, is_dark_);
        statusBar()->showMessage(QStringLiteral("Theme changed"));
    } catch (...) {
    }
}

void MainWindow::on_tab_changed(int) {
    try {
        if (QWidget* current = tabs_->currentWidget()) current->adjustSize();
        adjustSize();
    } catch (...) {
    }
}

}  // namespace ui
