// The host-protocol client: one bounded TCP connection per request.
#include <algorithm>
#include <mutex>
#include <optional>

#include "core/errors.h"
#include "core/program.h"
#include "device/adb.h"
#include "device/adb_protocol.h"
#include "device/tcp.h"

namespace device {
namespace {

std::mutex& timeouts_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
AdbTimeouts& timeouts_value() {
    static auto* t = new AdbTimeouts;
    return *t;
}

using Clock = TcpStream::Clock;

Clock::duration span(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

// One request on its own connection, with an idle bound per read and a bound
// on the whole exchange.
class Exchange {
public:
    Exchange(const std::string& host, int port, const AdbTimeouts& t, const core::CancelFn& stopped)
        : t_(t),
          end_(Clock::now() + span(t.total)),
          where_(host + ":" + std::to_string(port)),
          stopped_(stopped),
          stream_(connect(host, port, t, stopped)) {}

    // Sends the request and reads its status; RuntimeError for anything but OKAY.
    void request(const std::string& payload) {
        what_ = payload;
        on_stream([&] { stream_.write_all(encode_request(payload), deadline()); });
        const std::string status = read_exact(4, "its status");
        if (status == "OKAY") return;
        std::string detail = read_rest(1024);
        if (detail.size() >= 4 && decode_length(detail.substr(0, 4))) detail = detail.substr(4);
        throw core::RuntimeError("ADB server " + where_ + " answered " + status + " to '" + what_ + "'" +
                                 (detail.empty() ? std::string(".") : ": " + detail));
    }

    // A four-digit length, then that many bytes.
    std::string read_counted() {
        const std::string head = read_exact(4, "the length of its answer");
        const auto n = decode_length(head);
        if (!n)
            throw core::RuntimeError("ADB server " + where_ + " sent a malformed length to '" + what_ + "'.");
        return read_exact(*n, "its whole answer");
    }

    // Everything up to the end of the stream (a stream cut short ends it too);
    // no value when more than `limit` bytes come.
    std::optional<std::string> read_to_end(size_t limit) {
        std::string all = read_rest(limit + 1);
        if (all.size() > limit) return std::nullopt;
        return all;
    }

private:
    static TcpStream connect(const std::string& host, int port, const AdbTimeouts& t,
                             const core::CancelFn& stopped) {
        try {
            return TcpStream::connect(host, port, std::min(t.connect, t.total), stopped);
        } catch (const TcpStopped&) {
            throw RequestStopped("ADB request to " + host + ":" + std::to_string(port) + " was stopped.");
        }
    }

    [[noreturn]] void was_stopped() const {
        throw RequestStopped("ADB request '" + what_ + "' to " + where_ + " was stopped.");
    }

    // Runs one operation on the stream; its failures become this request's.
    template <class Op>
    auto on_stream(Op&& op) -> decltype(op()) {
        try {
            return op();
        } catch (const TcpStopped&) {
            was_stopped();
        } catch (const TcpTimeout&) {
            timed_out();
        } catch (const core::RuntimeError& e) {
            throw core::RuntimeError("ADB request '" + what_ + "' to " + where_ + " failed: " + e.what());
        }
    }

    // The next part of the stream; empty at its end.
    std::string read_part(size_t max) {
        if (stopped_ && stopped_()) was_stopped();
        return on_stream([&] { return stream_.read_some(std::min<size_t>(max, 1 << 16), deadline()); });
    }

    Clock::time_point deadline() {
        const auto idle = Clock::now() + span(t_.idle);
        total_bound_ = end_ <= idle;
        return total_bound_ ? end_ : idle;
    }

    [[noreturn]] void timed_out() const {
        if (total_bound_)
            throw core::RuntimeError("ADB request '" + what_ + "' to " + where_ + " did not finish within " +
                                     core::seconds_text(t_.total) + " seconds.");
        throw core::RuntimeError("ADB request '" + what_ + "' to " + where_ + " got no answer for " +
                                 core::seconds_text(t_.idle) + " seconds.");
    }

    std::string read_exact(size_t n, const char* what) {
        std::string out;
        while (out.size() < n) {
            const std::string part = read_part(n - out.size());
            if (part.empty())
                throw core::RuntimeError("ADB server " + where_ + " closed the connection before sending " +
                                         what + " for '" + what_ + "'.");
            out += part;
        }
        return out;
    }

    std::string read_rest(size_t max) {
        std::string out;
        while (out.size() < max) {
            const std::string part = read_part(max - out.size());
            if (part.empty()) break;
            out += part;
        }
        return out;
    }

    AdbTimeouts t_;
    Clock::time_point end_;
    bool total_bound_ = false;  // the last deadline was the whole request's
    std::string where_;
    std::string what_;
    core::CancelFn stopped_;
    TcpStream stream_;
};

class AdbDevice : public Device {
public:
    AdbDevice(AdbClient client, std::string serial) : client_(std::move(client)), serial_(std::move(serial)) {}

    std::string serial() const override { return serial_; }

    std::string shell(const std::string& command) override {
        return utf8_text(client_.shell_bytes(serial_, command));
    }

    std::string screencap() override {
        return repair_screencap(client_.shell_bytes(serial_, "/system/bin/screencap -p", kMaxScreenshotBytes));
    }

private:
    AdbClient client_;
    std::string serial_;
};

}  // namespace

AdbTimeouts default_adb_timeouts() {
    std::lock_guard lock(timeouts_mutex());
    return timeouts_value();
}

void set_default_adb_timeouts(const AdbTimeouts& timeouts) {
    std::lock_guard lock(timeouts_mutex());
    timeouts_value() = timeouts;
}

AdbClient::AdbClient(std::string host, int port, AdbTimeouts timeouts)
    : host_(std::move(host)), port_(port), timeouts_(timeouts) {}

AdbClient AdbClient::stoppable(core::CancelFn stopped) const {
    AdbClient c = *this;
    c.stopped_ = std::move(stopped);
    return c;
}

std::string AdbClient::version() {
    Exchange x(host_, port_, timeouts_, stopped_);
    x.request("host:version");
    return x.read_counted();
}

std::vector<DevicePtr> AdbClient::devices() {
    Exchange x(host_, port_, timeouts_, stopped_);
    x.request("host:devices");
    const std::string list = utf8_text(x.read_counted());
    std::vector<DevicePtr> result;
    for (const auto& serial : parse_device_serials(list)) result.push_back(handle(serial));
    return result;
}

DevicePtr AdbClient::device(const std::string& serial) {
    for (auto& d : devices())
        if (d->serial() == serial) return d;
    return nullptr;
}

DevicePtr AdbClient::handle(const std::string& serial) const {
    require_serial(serial);
    return std::make_shared<AdbDevice>(*this, serial);
}

std::string AdbClient::shell_bytes(const std::string& serial, const std::string& command, size_t limit) const {
    require_serial(serial);
    Exchange x(host_, port_, timeouts_, stopped_);
    x.request("host:transport:" + serial);
    x.request("shell:" + command);
    if (auto answer = x.read_to_end(limit)) return std::move(*answer);
    throw core::RuntimeError("Device " + serial + " sent more than " + byte_text(limit) + " in answer to '" +
                             command + "'; the answer was refused.");
}

}  // namespace device
