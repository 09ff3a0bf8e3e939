#pragma once
// The state every thread of a run shares: the stop flag, the started threads,
// the serials started and the serials a run works on.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/threads.h"

namespace core {

// Set: the running bot is to stop. Only the worker clears it.
extern std::atomic<bool> stop_key;

inline bool stop_requested() { return stop_key.load(); }

// A list of serials with its own lock; every operation holds it only for itself.
class SerialList {
public:
    std::vector<std::string> copy() const;
    void append(const std::string& serial);
    void remove(const std::string& serial);  // every occurrence
    void clear();
    bool contains(const std::string& serial) const;
    // Replaces the contents: repeats dropped, first occurrences kept, in order.
    void replace(const std::vector<std::string>& serials);
    // Old becomes new everywhere, then repeats are dropped; equal serials change nothing.
    void rename(const std::string& old_serial, const std::string& new_serial);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> items_;
};

// Every cycle and cool-down thread started since the process began; it only grows.
class ThreadList {
public:
    void append(std::shared_ptr<ThreadHandle> t);
    void remove(const std::shared_ptr<ThreadHandle>& t);
    std::vector<std::shared_ptr<ThreadHandle>> copy() const;
    bool any_running() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ThreadHandle>> items_;
};

ThreadList& threads();
SerialList& startedemulators();
SerialList& emulatorlist();

// Drops repeats, keeping the first occurrence of each, in order.
std::vector<std::string> unique_serials(const std::vector<std::string>& serials);

// The stop-aware wait: 1.2 x timeout seconds, polled every 10 ms. Answers "stop"
// or "continue".
std::string wait(double timeout);

// Empties startedemulators, sets the flag, writes its line to standard output.
void stopprogram();

// Runs "adb kill-server"; never fails. Bounded so a hung adb cannot hang the close.
void killprogram();

// Tests only: a clear flag and empty lists (threads still running are
// forgotten), and no notice waiting for a window that an earlier test left.
void reset_run_state_for_tests();

}  // namespace core
