#pragma once
#include <functional>
#include <string>

namespace core {

// The log function through which the bot and preparation report, one line a call.
using LogFn = std::function<void(const std::string&)>;

// Answers whether the run should stop.
using CancelFn = std::function<bool()>;

inline CancelFn never_cancelled() {
    return [] { return false; };
}

}  // namespace core
