#include "core/run_state.h"

#include <algorithm>
#include <cstdio>

#include "core/clock.h"
#include "core/console.h"
#include "core/notice.h"
#include "core/paths.h"
#include "core/program.h"

namespace core {

std::atomic<bool> stop_key{false};

std::vector<std::string> unique_serials(const std::vector<std::string>& serials) {
    std::vector<std::string> out;
    for (const auto& s : serials)
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    return out;
}

std::vector<std::string> SerialList::copy() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void SerialList::append(const std::string& serial) {
    std::lock_guard lock(mutex_);
    items_.push_back(serial);
}

void SerialList::remove(const std::string& serial) {
    std::lock_guard lock(mutex_);
    std::erase(items_, serial);
}

void SerialList::clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
}

bool SerialList::contains(const std::string& serial) const {
    std::lock_guard lock(mutex_);
    return std::find(items_.begin(), items_.end(), serial) != items_.end();
}

void SerialList::replace(const std::vector<std::string>& serials) {
    auto unique = unique_serials(serials);
    std::lock_guard lock(mutex_);
    items_ = std::move(unique);
}

void SerialList::rename(const std::string& old_serial, const std::string& new_serial) {
    if (old_serial == new_serial) return;
    std::lock_guard lock(mutex_);
    for (auto& s : items_)
        if (s == old_serial) s = new_serial;
    items_ = unique_serials(items_);
}

void ThreadList::append(std::shared_ptr<ThreadHandle> t) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(t));
}

void ThreadList::remove(const std::shared_ptr<ThreadHandle>& t) {
    std::lock_guard lock(mutex_);
    std::erase(items_, t);
}

std::vector<std::shared_ptr<ThreadHandle>> ThreadList::copy() const {
    std::lock_guard lock(mutex_);
    return items_;
}

bool ThreadList::any_running() const {
    for (const auto& t : copy())
        if (t->running()) return true;
    return false;
}

// The lists live for the whole process and are never destroyed: threads that
// outlive main may still touch them while the process exits.
ThreadList& threads() {
    static auto* list = new ThreadList;
    return *list;
}

SerialList& startedemulators() {
    static auto* list = new SerialList;
    return *list;
}

SerialList& emulatorlist() {
    static auto* list = new SerialList;
    return *list;
}

std::string wait(double timeout) {
    auto c = clock();
    const double start = c->now();
    const double limit = timeout * 1.2;
    while (true) {
        if (stop_key.load()) break;
        if (c->now() - start >= limit) break;
        c->sleep(0.01);
    }
    return stop_key.load() ? "stop" : "continue";
}

void stopprogram() {
    startedemulators().clear();
    stop_key.store(true);
    say("Stopped program, Stop button pressed");
}

void killprogram() {
    try {
        RunOptions options;
        options.timeout = 15.0;
        const auto result = run_program(adb_program(), {"kill-server"}, options);
        if (result.exit_code == 0) {
            say("ADB Server killed");
            return;
        }
    } catch (...) {
    }
    say("Error killing adb server");
}

void reset_run_state_for_tests() {
    stop_key.store(false);
    startedemulators().clear();
    emulatorlist().clear();
    // `threads` only grows in the program; tests start from a fresh list.
    for (const auto& t : threads().copy()) threads().remove(t);
    forget_waiting_notices_for_tests();
}

}  // namespace core
