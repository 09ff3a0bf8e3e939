#include "ui/bot_worker.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "bot/bot.h"
#include "core/run_state.h"

namespace ui {

namespace {

std::mutex& registry_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::vector<BotWorker*>& registry() {
    static auto* workers = new std::vector<BotWorker*>;
    return *workers;
}

}  // namespace

// Shared by the worker and every log function it handed out; the bot and its
// cycle threads may outlive the worker.
struct BotWorker::Sink {
    std::mutex mutex;
    BotWorker* owner = nullptr;
};

BotStarter default_bot_starter() {
    return [](core::LogFn activity) {
        auto bot = bot::Bot::create(std::move(activity));
        bot->begin();
    };
}

BotWorker::BotWorker(std::vector<std::string> emulator_names, BotStarter starter)
    : emulator_names_(std::move(emulator_names)),
      starter_(std::move(starter)),
      sink_(std::make_shared<Sink>()) {
    sink_->owner = this;
    std::lock_guard lock(registry_mutex());
    registry().push_back(this);
}

BotWorker::~BotWorker() {
    {
        std::lock_guard lock(sink_->mutex);
        sink_->owner = nullptr;
    }
    std::lock_guard lock(registry_mutex());
    std::erase(registry(), this);
}

bool BotWorker::any_running() {
    std::lock_guard lock(registry_mutex());
    return std::any_of(registry().begin(), registry().end(),
                       [](const BotWorker* w) { return w->isRunning(); });
}

core::LogFn BotWorker::log_function() const {
    return [sink = sink_](const std::string& text) {
        try {
            std::lock_guard lock(sink->mutex);
            if (sink->owner) emit sink->owner->log(QString::fromStdString(text));
        } catch (...) {
            // Logging never fails the caller.
        }
    };
}

void BotWorker::run() {
    const auto say = log_function();
    try {
        core::emulatorlist().replace(emulator_names_);
        core::stop_key.store(false);
        if (!starter_) throw std::runtime_error("no bot to start");
        starter_(say);
    } catch (const std::exception& e) {
        say(std::string("Worker crashed during proxy init/call: ") + e.what());
    } catch (...) {
        say("Worker crashed during proxy init/call: unknown error");
    }
    // Also after a failed start: threads it already started may still run,
    // and "done" must mean they have ended.
    try {
        for (const auto& t : core::threads().copy()) t->join();
    } catch (...) {
    }
    emit done();
}

void BotWorker::stop_all() {
    try {
        core::stop_key.store(true);
    } catch (...) {
    }
    try {
        requestInterruption();
    } catch (...) {
    }
    std::vector<std::shared_ptr<core::ThreadHandle>> started;
    try {
        started = core::threads().copy();
    } catch (...) {
    }
    for (const auto& t : started) {
        try {
            t->join(1.0);
        } catch (...) {
        }
    }
}

}  // namespace ui
