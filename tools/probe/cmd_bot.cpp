// The bot's subcommand: a whole run from the shell, as the worker starts it.
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include "bot/bot.h"
#include "core/run_state.h"
#include "core/store.h"
#include "probe.h"

namespace {

using probe::Args;

// Starts the bot on every stored emulator of the working directory, prints
// each log line as it comes, sets the stop flag after SECONDS and waits for
// every cycle and cool-down thread to end.
int run_bot(const Args& args) {
    if (args.size() != 1) throw probe::UsageError{};
    double seconds = 0;
    try {
        seconds = std::stod(args[0]);
    } catch (const std::exception&) {
        throw probe::UsageError{};
    }
    if (!(seconds >= 0)) throw probe::UsageError{};

    std::vector<std::string> serials;
    for (const auto& doc : core::EmulatorStore::open(core::STORE_FILE)->all()) {
        const auto it = doc.record.find("name");
        if (it != doc.record.end() && it->is_string() && !it->get<std::string>().empty())
            serials.push_back(it->get<std::string>());
    }
    core::emulatorlist().replace(serials);
    core::stop_key.store(false);

    auto mutex = std::make_shared<std::mutex>();
    auto bot = bot::Bot::create([mutex](const std::string& line) {
        std::lock_guard lock(*mutex);
        std::cout << line << std::endl;
    });
    const auto started = std::chrono::steady_clock::now();
    bot->begin();
    std::this_thread::sleep_until(started + std::chrono::duration<double>(seconds));
    core::stopprogram();

    bool ended = true;
    for (const auto& t : core::threads().copy()) ended = t->join(60) && ended;
    if (!ended) {
        std::cerr << "error: a bot thread did not end within 60 s of the stop\n";
        return 1;
    }
    return 0;
}

VERADIN_PROBE("run-bot", "SECONDS", run_bot);

}  // namespace
