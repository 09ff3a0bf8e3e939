#include "bot/bot.h"

namespace bot {

std::shared_ptr<Bot> Bot::create(core::LogFn activity) {
    return std::shared_ptr<Bot>(new Bot(std::move(activity)));
}

Bot::Bot(core::LogFn activity) : activity_(std::move(activity)) {}

void Bot::activity(const std::string& line) const {
    if (!activity_) return;
    try {
        activity_(line);
    } catch (...) {
    }
}

// Placeholder until the start and the cycle land: starts nothing.
void Bot::begin() {}

}  // namespace bot
