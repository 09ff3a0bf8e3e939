#pragma once
// A blocking TCP connection in which every wait has a bound: connecting,
// writing and reading each end with a core::RuntimeError instead of blocking
// the calling thread for ever. Writes never raise SIGPIPE.
#include <chrono>
#include <functional>
#include <string>

#include "core/errors.h"

namespace device {

// A connect, read or write that ran past its deadline.
class TcpTimeout : public core::RuntimeError {
public:
    using core::RuntimeError::RuntimeError;
};

// A connect, read or write given up because its stop test answered true.
class TcpStopped : public core::RuntimeError {
public:
    using core::RuntimeError::RuntimeError;
};

// Asked while a connection waits; true ends the wait with TcpStopped within
// kStopPollSeconds.
using StopTest = std::function<bool()>;
inline constexpr double kStopPollSeconds = 0.1;

class TcpStream {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to host:port within `timeout_seconds`; RuntimeError naming the
    // host and port when it cannot. Every later wait also asks `stopped`.
    static TcpStream connect(const std::string& host, int port, double timeout_seconds,
                             StopTest stopped = {});

    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();

    // Every byte, or RuntimeError (peer gone, deadline passed).
    void write_all(const std::string& bytes, Clock::time_point deadline);
    // Up to `max` bytes; empty at the end of the stream. RuntimeError when no
    // byte arrives before the deadline.
    std::string read_some(size_t max, Clock::time_point deadline);
    // Exactly `n` bytes, or fewer when the stream ends first.
    std::string read_up_to(size_t n, Clock::time_point deadline);
    void close();

    const std::string& peer() const { return peer_; }

private:
    TcpStream(long long fd, std::string peer, StopTest stopped)
        : fd_(fd), peer_(std::move(peer)), stopped_(std::move(stopped)) {}
    long long fd_ = -1;
    std::string peer_;
    StopTest stopped_;
};

// Opens a connection to host:port and closes it at once: answers whether
// something listens there. Never fails.
bool tcp_port_open(const std::string& host, int port, double timeout_seconds);

}  // namespace device
