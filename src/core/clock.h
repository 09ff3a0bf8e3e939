#pragma once
// The clock that every wait and pause goes through, so tests can run
// hour-long cool-downs in moments.
#include <memory>

namespace core {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since a fixed point, fractional; only differences mean anything.
    virtual double now() = 0;
    virtual void sleep(double seconds) = 0;
};

// The process's current clock; the real one unless a test replaced it.
std::shared_ptr<Clock> clock();
void set_clock(std::shared_ptr<Clock> c);

// The monotonic clock and real sleeps.
class SystemClock : public Clock {
public:
    double now() override;
    void sleep(double seconds) override;
};

// Runs `factor` times faster than real time: a sleep of s seconds takes s/factor
// real seconds, and now() advances accordingly. Shared by every thread alike.
class ScaledClock : public Clock {
public:
    explicit ScaledClock(double factor);
    double now() override;
    void sleep(double seconds) override;

private:
    double factor_;
    double origin_real_;
};

// Sets a clock for the lifetime of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> c);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<Clock> previous_;
};

}  // namespace core
