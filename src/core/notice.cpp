/*
 * Hands each line to a sink, or queues it until one is set; one mutex guards both.
 */
#include "core/notice.h"

#include <mutex>
#include <vector>

#include "core/console.h"

namespace core {
namespace {

struct Notices {
    std::mutex mutex;
    std::function<void(const std::string&)> sink;
    std::vector<std::string> waiting;
};

Notices& notices() {
    static auto* n = new Notices;  // lines may still come while the process ends
    return *n;
}

}  // namespace

void notice(const std::string& line) {
    say_error(line);
    auto& n = notices();
    std::lock_guard lock(n.mutex);
    // The mutex is not recursive, so a sink that calls notice would deadlock.
    if (n.sink) n.sink(line);
    else n.waiting.push_back(line);
}

void set_notice_sink(std::function<void(const std::string&)> sink) {
    auto& n = notices();
    std::lock_guard lock(n.mutex);
    n.sink = std::move(sink);
    if (!n.sink) return;
    // Still under the lock, so queued lines go out in order, ahead of newer ones.
    for (const auto& line : n.waiting) n.sink(line);
    n.waiting.clear();
}

void forget_waiting_notices_for_tests() {
    auto& n = notices();
    std::lock_guard lock(n.mutex);
    n.waiting.clear();
}

}  // namespace core
