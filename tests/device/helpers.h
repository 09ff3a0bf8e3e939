#pragma once
// Small stand-ins for the device tests: a host-protocol server that answers
// as a test scripts it, a clock that records pauses, and a device in memory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "device/device.h"

namespace devtest {

// Listens on a free loopback port; every connection runs `handler` on a
// thread of its own with the connected socket, which is closed afterwards.
class FakeHostServer {
public:
    using Handler = std::function<void(int fd)>;

    explicit FakeHostServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        accept_thread_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0 || stopping_) {
                    if (c >= 0) ::close(c);
                    return;
                }
                std::lock_guard lock(mutex_);
                workers_.emplace_back([this, c] {
                    handler_(c);
                    ::close(c);
                });
            }
        });
    }

    ~FakeHostServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        accept_thread_.join();
        std::lock_guard lock(mutex_);
        for (auto& w : workers_) w.join();
    }

    int port() const { return port_; }

    // Reads one request (four hex digits and the payload); empty at the end of the stream.
    static std::string read_request(int fd) {
        std::string head = read_n(fd, 4);
        if (head.size() < 4) return {};
        return read_n(fd, std::stoul(head, nullptr, 16));
    }

    static std::string read_n(int fd, size_t n) {
        std::string out(n, '\0');
        size_t done = 0;
        while (done < n) {
            const ssize_t r = ::recv(fd, out.data() + done, n - done, 0);
            if (r <= 0) break;
            done += static_cast<size_t>(r);
        }
        out.resize(done);
        return out;
    }

    static void send_all(int fd, const std::string& bytes) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // "OKAY" and a counted answer, as for host:version and host:devices.
    static std::string counted(const std::string& body) {
        char head[5];
        std::snprintf(head, sizeof head, "%04zx", body.size());
        return std::string("OKAY") + head + body;
    }

private:
    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread accept_thread_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};

// Records every pause instead of sleeping.
class RecordingClock : public core::Clock {
public:
    double now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleep(double seconds) override {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(seconds);
        now_ += seconds;
    }
    std::vector<double> sleeps() {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    std::mutex mutex_;
    double now_ = 0;
    std::vector<double> sleeps_;
};

// Remembers the shell commands it gets; answers a fixed screenshot.
class MemoryDevice : public device::Device {
public:
    std::string serial() const override { return "memory"; }
    std::string shell(const std::string& command) override {
        std::lock_guard lock(mutex_);
        commands.push_back(command);
        return {};
    }
    std::string screencap() override {
        std::lock_guard lock(mutex_);
        ++screencaps;
        return "png";
    }
    std::mutex mutex_;
    std::vector<std::string> commands;
    int screencaps = 0;
};

}  // namespace devtest
