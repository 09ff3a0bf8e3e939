#include "core/clock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace core {
namespace {

std::mutex& clock_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::shared_ptr<Clock>& current() {
    // Never destroyed: threads may still sleep while the process exits.
    static auto* c = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *c;
}

// Monotonic: setting the system clock back neither lengthens a wait nor
// moves a deadline.
double real_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void real_sleep(double seconds) {
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

std::shared_ptr<Clock> clock() {
    std::lock_guard lock(clock_mutex());
    return current();
}

void set_clock(std::shared_ptr<Clock> c) {
    std::lock_guard lock(clock_mutex());
    current() = c ? std::move(c) : std::make_shared<SystemClock>();
}

double SystemClock::now() { return real_now(); }
void SystemClock::sleep(double seconds) { real_sleep(seconds); }

ScaledClock::ScaledClock(double factor) : factor_(factor > 0 ? factor : 1), origin_real_(real_now()) {}

double ScaledClock::now() { return origin_real_ + (real_now() - origin_real_) * factor_; }

void ScaledClock::sleep(double seconds) {
    if (seconds > 0)
        real_sleep(seconds / factor_);
    else
        std::this_thread::yield();
}

ScopedClock::ScopedClock(std::shared_ptr<Clock> c) : previous_(clock()) { set_clock(std::move(c)); }
ScopedClock::~ScopedClock() { set_clock(previous_); }

}  // namespace core
