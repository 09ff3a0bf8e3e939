#pragma once
// The one window the user works in: the Setup and Support tabs, the status
// bar and the log bus; it starts, stops and closes the bot.
#include <QMainWindow>
#include <QString>

#include <memory>

#include "ui/bot_worker.h"

class QTabWidget;

namespace ui {

class ActivityLogger;
class SetupTab;
class SupportTab;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    // A worker whose thread still runs is left to finish on its own.
    ~MainWindow() override;

    ActivityLogger* logger() const { return logger_; }
    SetupTab* setup() const { return setup_; }
    SupportTab* support() const { return support_; }
    QTabWidget* tabs() const { return tabs_; }
    BotWorker* worker() const { return worker_.get(); }
    bool is_dark() const { return is_dark_; }

    // What each new worker runs (tests replace the bot).
    void set_bot_starter(BotStarter starter) { starter_ = std::move(starter); }

public slots:
    // Prefixes the local time and sends the line to the log.
    void append_log(const QString& text);
    void on_start();
    void on_stop();
    // Opens the editor on the record of `serial` (by `display_name` when empty).
    void on_edit(const QString& display_name, const QString& serial = QString());
    void toggle_theme(bool checked);
    void on_tab_changed(int idx);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ActivityLogger* logger_;
    SetupTab* setup_;
    SupportTab* support_;
    bool is_dark_ = true;
    QTabWidget* tabs_;
    std::unique_ptr<BotWorker> worker_;
    BotStarter starter_ = default_bot_starter();
};

}  // namespace ui
