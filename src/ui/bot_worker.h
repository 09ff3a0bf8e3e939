#pragma once
// Runs the bot's start on a thread of its own, sends the bot's log lines to the
// window and says when every cycle thread has ended.
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/types.h"

namespace ui {

// Builds one bot with the given log function and runs its start.
using BotStarter = std::function<void(core::LogFn)>;
BotStarter default_bot_starter();

class BotWorker : public QThread {
    Q_OBJECT
public:
    explicit BotWorker(std::vector<std::string> emulator_names,
                       BotStarter starter = default_bot_starter());
    // Never destroy a worker whose thread still runs (QThread aborts the process).
    ~BotWorker() override;

    const std::vector<std::string>& emulator_names() const { return emulator_names_; }

    // Sets the stop flag, asks the thread to stop and gives each started
    // thread up to 1 s to end. Never fails.
    void stop_all();

    // The log function a run hands to the bot. It stays safe to call from any
    // thread after the worker is gone: it then drops the line.
    core::LogFn log_function() const;

    // Whether any worker's thread still runs (the process checks this at exit).
    static bool any_running();

signals:
    void log(const QString& text);
    void done();

protected:
    void run() override;

private:
    struct Sink;
    std::vector<std::string> emulator_names_;
    BotStarter starter_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace ui
