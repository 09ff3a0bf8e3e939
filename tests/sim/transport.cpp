#include "transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "packet.h"

namespace sim {
namespace {

bool read_exact(int fd, std::string& out, size_t n) {
    out.resize(n);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::recv(fd, out.data() + done, n - done, 0);
        if (r > 0) {
            done += static_cast<size_t>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(int fd, DeviceModel& model, const TransportOptions& options) : fd_(fd), model_(model), options_(options) {}
    ~Session() { ::close(fd_); }

    void run() {
        std::string head;
        std::string data;
        while (read_exact(fd_, head, kHeaderSize)) {
            const auto h = decode_header(head);
            if (!h || h->length > 16 * 1024 * 1024 || !read_exact(fd_, data, h->length)) break;
            handle(*h, data);
        }
        drop();
    }

private:
    struct Stream {
        uint32_t local = 0;
        uint32_t remote = 0;
        bool ready = true;
        bool closed = false;
    };

    bool send(const Packet& p) {
        const std::string bytes = encode_packet(p);
        std::lock_guard lock(write_mutex_);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return false;
            }
        }
        return true;
    }

    // Cuts the connection to the server, as a device that vanishes does.
    void drop() {
        ::shutdown(fd_, SHUT_RDWR);
        std::lock_guard lock(mutex_);
        dead_ = true;
        cv_.notify_all();
    }

    void handle(const Header& h, const std::string& data) {
        switch (h.command) {
            case A_CNXN:
                host_max_ = std::max<uint32_t>(h.arg1, 1);
                send({A_CNXN, std::min(h.arg0, kVersion), options_.max_payload, options_.banner});
                break;
            case A_OPEN: open(h.arg0, std::string(data.c_str())); break;
            case A_OKAY: {
                std::lock_guard lock(mutex_);
                if (auto s = find(h.arg1)) s->ready = true;
                cv_.notify_all();
                break;
            }
            case A_WRTE: send({A_OKAY, h.arg1, h.arg0, {}}); break;
            case A_CLSE: {
                std::shared_ptr<Stream> s;
                {
                    std::lock_guard lock(mutex_);
                    s = find(h.arg1);
                    if (s) {
                        streams_.erase(h.arg1);
                        // A stream we closed ourselves needs no answer.
                        if (s->closed) s.reset();
                        else s->closed = true;
                    }
                    cv_.notify_all();
                }
                if (s) send({A_CLSE, s->local, s->remote, {}});
                break;
            }
            default: break;
        }
    }

    std::shared_ptr<Stream> find(uint32_t local) {
        auto it = streams_.find(local);
        return it == streams_.end() ? nullptr : it->second;
    }

    void open(uint32_t remote, const std::string& service) {
        std::optional<Reply> reply;
        try {
            reply = model_.open(service);
        } catch (const std::exception& e) {
            std::cerr << "simdevice: " << service << ": " << e.what() << "\n";
        }
        if (!reply) {
            send({A_CLSE, 0, remote, {}});
            return;
        }
        auto stream = std::make_shared<Stream>();
        {
            std::lock_guard lock(mutex_);
            stream->local = next_id_++;
            stream->remote = remote;
            streams_[stream->local] = stream;
        }
        send({A_OKAY, stream->local, remote, {}});
        std::thread([self = shared_from_this(), stream, r = std::move(*reply)] {
            try {
                self->answer(*stream, r);
            } catch (const std::exception& e) {
                std::cerr << "simdevice: answer failed: " << e.what() << "\n";
            }
        }).detach();
    }

    void answer(Stream& s, const Reply& reply) {
        if (reply.slow_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.slow_ms));
        if (reply.hang) {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return s.closed || dead_; });
            return;
        }
        const size_t chunk = std::max<size_t>(1, std::min<uint32_t>(host_max_, options_.max_payload));
        size_t sent = 0;
        while (sent < reply.bytes.size()) {
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return s.ready || s.closed || dead_; });
                if (s.closed || dead_) return;
                s.ready = false;
            }
            size_t n = std::min(chunk, reply.bytes.size() - sent);
            if (reply.drop_after >= 0 && sent + n > static_cast<size_t>(reply.drop_after)) {
                n = static_cast<size_t>(reply.drop_after) - sent;
                if (n > 0) send({A_WRTE, s.local, s.remote, reply.bytes.substr(sent, n)});
                drop();
                return;
            }
            if (!send({A_WRTE, s.local, s.remote, reply.bytes.substr(sent, n)})) return;
            sent += n;
        }
        if (reply.drop_after >= 0 && sent >= static_cast<size_t>(reply.drop_after)) {
            drop();
            return;
        }
        bool answer_close = false;
        {
            std::lock_guard lock(mutex_);
            if (!s.closed && !dead_) {
                s.closed = true;
                answer_close = true;
            }
        }
        if (answer_close) send({A_CLSE, s.local, s.remote, {}});
    }

    int fd_;
    DeviceModel& model_;
    TransportOptions options_;
    std::mutex write_mutex_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool dead_ = false;
    uint32_t host_max_ = 4096;
    uint32_t next_id_ = 1;
    std::map<uint32_t, std::shared_ptr<Stream>> streams_;
};

}  // namespace

int listen_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

void serve(int listen_fd, DeviceModel& model, const TransportOptions& options) {
    for (;;) {
        const int fd = ::accept(listen_fd, nullptr, nullptr);
        if (fd < 0) {
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto session = std::make_shared<Session>(fd, model, options);
        std::thread([session] {
            try {
                session->run();
            } catch (const std::exception& e) {
                std::cerr << "simdevice: connection ended: " << e.what() << "\n";
            }
        }).detach();
    }
}

}  // namespace sim
