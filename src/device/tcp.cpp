#include "device/tcp.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/errors.h"
#include "core/program.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace device {
namespace {

#ifdef _WIN32
using socket_t = SOCKET;
constexpr socket_t kInvalid = INVALID_SOCKET;
constexpr int kSendFlags = 0;
int last_error() { return WSAGetLastError(); }
bool would_block(int e) { return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS; }
bool interrupted(int e) { return e == WSAEINTR; }
void close_socket(socket_t s) { ::closesocket(s); }
int poll_fds(pollfd* fds, unsigned long n, int ms) { return ::WSAPoll(fds, n, ms); }
void set_nonblocking(socket_t s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}
std::string error_text(int e) { return std::system_category().message(e); }
struct WinsockInit {
    WinsockInit() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
};
void ensure_started() { static WinsockInit init; }
#else
using socket_t = int;
constexpr socket_t kInvalid = -1;
// A peer that closed first must give EPIPE, never a signal that ends the process.
constexpr int kSendFlags = MSG_NOSIGNAL;
int last_error() { return errno; }
bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS; }
bool interrupted(int e) { return e == EINTR; }
void close_socket(socket_t s) { ::close(s); }
int poll_fds(pollfd* fds, nfds_t n, int ms) { return ::poll(fds, n, ms); }
void set_nonblocking(socket_t s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL, 0) | O_NONBLOCK); }
std::string error_text(int e) { return std::strerror(e); }
void ensure_started() {}
#endif

int ms_until(TcpStream::Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TcpStream::Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 24LL * 3600 * 1000));
}

// Waits until the socket is ready for `events`; false when the deadline passed.
// With a stop test, polls in short steps and throws TcpStopped once it answers true.
bool wait_ready(socket_t s, short events, TcpStream::Clock::time_point deadline, const StopTest& stopped,
                const std::string& peer) {
    const auto step = std::chrono::duration_cast<TcpStream::Clock::duration>(
        std::chrono::duration<double>(kStopPollSeconds));
    for (;;) {
        if (stopped && stopped()) throw TcpStopped("Stopped while talking to " + peer + ".");
        pollfd p{};
        p.fd = s;
        p.events = events;
        const bool last = !stopped || deadline - TcpStream::Clock::now() <= step;
        const int r = poll_fds(&p, 1, ms_until(last ? deadline : TcpStream::Clock::now() + step));
        if (r > 0) return true;
        if (r == 0 && last) return false;
        if (r < 0 && !interrupted(last_error())) return true;  // let the next call report the error
    }
}

}  // namespace

TcpStream TcpStream::connect(const std::string& host, int port, double timeout_seconds, StopTest stopped) {
    ensure_started();
    const std::string where = host + ":" + std::to_string(port);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(0.0, timeout_seconds)));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (port < 1 || port > 65535 || ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        throw core::RuntimeError("Cannot connect to " + where + ": the address cannot be resolved.");

    std::string failure = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        socket_t s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == kInvalid) {
            failure = error_text(last_error());
            continue;
        }
        set_nonblocking(s);
        int rc = ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
        if (rc != 0 && would_block(last_error())) {
            bool ready = false;
            try {
                ready = wait_ready(s, POLLOUT, deadline, stopped, where);
            } catch (...) {
                close_socket(s);
                ::freeaddrinfo(found);
                throw;
            }
            if (!ready) {
                close_socket(s);
                failure = "timed out after " + core::seconds_text(timeout_seconds) + " seconds";
                continue;
            }
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
            rc = err == 0 ? 0 : -1;
            if (err != 0) failure = error_text(err);
        } else if (rc != 0) {
            failure = error_text(last_error());
        }
        if (rc == 0) {
            ::freeaddrinfo(found);
            return TcpStream(static_cast<long long>(s), where, std::move(stopped));
        }
        close_socket(s);
    }
    ::freeaddrinfo(found);
    throw core::RuntimeError("Cannot connect to " + where + ": " + failure + ".");
}

TcpStream::TcpStream(TcpStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), peer_(std::move(other.peer_)), stopped_(std::move(other.stopped_)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        peer_ = std::move(other.peer_);
        stopped_ = std::move(other.stopped_);
    }
    return *this;
}

TcpStream::~TcpStream() { close(); }

void TcpStream::close() {
    if (fd_ != -1) close_socket(static_cast<socket_t>(fd_));
    fd_ = -1;
}

void TcpStream::write_all(const std::string& bytes, Clock::time_point deadline) {
    const auto s = static_cast<socket_t>(fd_);
    size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::send(s, bytes.data() + done, static_cast<int>(std::min<size_t>(bytes.size() - done, 1 << 20)),
                              kSendFlags);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        const int e = last_error();
        if (n < 0 && interrupted(e)) continue;
        if (n < 0 && would_block(e)) {
            if (!wait_ready(s, POLLOUT, deadline, stopped_, peer_))
                throw TcpTimeout("Writing to " + peer_ + " timed out.");
            continue;
        }
        throw core::RuntimeError("Writing to " + peer_ + " failed: " + error_text(e) + ".");
    }
}

std::string TcpStream::read_some(size_t max, Clock::time_point deadline) {
    const auto s = static_cast<socket_t>(fd_);
    std::string buf(std::max<size_t>(max, 1), '\0');
    for (;;) {
        const auto n = ::recv(s, buf.data(), static_cast<int>(buf.size()), 0);
        if (n >= 0) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        const int e = last_error();
        if (interrupted(e)) continue;
        if (would_block(e)) {
            if (!wait_ready(s, POLLIN, deadline, stopped_, peer_))
                throw TcpTimeout("Reading from " + peer_ + " timed out.");
            continue;
        }
        throw core::RuntimeError("Reading from " + peer_ + " failed: " + error_text(e) + ".");
    }
}

std::string TcpStream::read_up_to(size_t n, Clock::time_point deadline) {
    std::string out;
    while (out.size() < n) {
        const std::string part = read_some(n - out.size(), deadline);
        if (part.empty()) break;
        out += part;
    }
    return out;
}

bool tcp_port_open(const std::string& host, int port, double timeout_seconds) {
    try {
        TcpStream::connect(host, port, timeout_seconds);
        return true;
    } catch (const core::Error&) {
        return false;
    }
}

}  // namespace device
