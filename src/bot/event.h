#pragma once
// A flag one thread sets and others test or clear, as the cycle and its
// hunting cool-down share it.
#include <atomic>

namespace bot {

class Event {
public:
    void set() { flag_.store(true); }
    void clear() { flag_.store(false); }
    bool is_set() const { return flag_.load(); }

private:
    std::atomic<bool> flag_{false};
};

}  // namespace bot
