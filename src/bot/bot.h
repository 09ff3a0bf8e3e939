#pragma once
// The bot object: the start on every emulator of a run, the per-emulator
// cycle and its routines, all reporting through one log function.
#include <memory>
#include <string>

#include "core/types.h"

namespace bot {

class Bot : public std::enable_shared_from_this<Bot> {
public:
    // Cycle threads keep the bot alive: always hold it in a shared_ptr.
    static std::shared_ptr<Bot> create(core::LogFn activity);

    // One line to the log; never fails.
    void activity(const std::string& line) const;

    // The start: prepares and starts a cycle thread for every serial of
    // emulatorlist; returns once the threads are started.
    void begin();

private:
    explicit Bot(core::LogFn activity);
    core::LogFn activity_;
};

}  // namespace bot
