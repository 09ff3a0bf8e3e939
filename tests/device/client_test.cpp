// The host-protocol client: against a scripted server for the protocol's
// failures and bounds, and against the real adb server with a simulated device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/errors.h"
#include "device/adb.h"
#include "helpers.h"
#include "support/adb/adb_fixture.h"

namespace {

using devtest::FakeHostServer;
using ::testing::HasSubstr;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const core::RuntimeError& e) {
        return e.what();
    }
    return "no error";
}

const device::AdbTimeouts kShort{1, 0.3, 5};

TEST(AdbClientProtocol, FailStatusCarriesTheServersMessage) {
    FakeHostServer server([](int fd) {
        FakeHostServer::read_request(fd);
        FakeHostServer::send_all(fd, "FAIL0014device 'x' not found");
    });
    device::AdbClient client("127.0.0.1", server.port(), kShort);
    const auto text = error_of([&] { client.handle("x")->shell("echo"); });
    EXPECT_THAT(text, HasSubstr("FAIL"));
    EXPECT_THAT(text, HasSubstr("device 'x' not found"));
}

TEST(AdbClientProtocol, DeviceListThroughTheServer) {
    FakeHostServer server([](int fd) {
        if (FakeHostServer::read_request(fd) == "host:devices")
            FakeHostServer::send_all(
                fd, FakeHostServer::counted("emulator-5554\toffline\n127.0.0.1:5565\tdevice\n\nlost\tdevice\n"));
    });
    device::AdbClient client("127.0.0.1", server.port(), kShort);
    std::vector<std::string> serials;
    for (const auto& d : client.devices()) serials.push_back(d->serial());
    EXPECT_EQ(serials, (std::vector<std::string>{"emulator-5554", "127.0.0.1:5565"}));
    EXPECT_EQ(client.device("127.0.0.1:5565")->serial(), "127.0.0.1:5565");
    EXPECT_EQ(client.device("127.0.0.1:556"), nullptr);
    EXPECT_EQ(client.device("lost"), nullptr);
}

TEST(AdbClientProtocol, SilentServerFailsAfterTheIdleBound) {
    FakeHostServer server([](int fd) {
        FakeHostServer::read_request(fd);
        FakeHostServer::read_n(fd, 1);  // until the client gives up
    });
    device::AdbClient client("127.0.0.1", server.port(), kShort);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(error_of([&] { client.version(); }), HasSubstr("got no answer for 0.3 seconds"));
    EXPECT_LT(seconds_since(start), 3);
}

TEST(AdbClientProtocol, TricklingStreamFailsAfterTheTotalBound) {
    FakeHostServer server([](int fd) {
        FakeHostServer::read_request(fd);
        FakeHostServer::send_all(fd, "OKAY");
        FakeHostServer::read_request(fd);
        FakeHostServer::send_all(fd, "OKAY");
        while (::send(fd, "x", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    device::AdbClient client("127.0.0.1", server.port(), {1, 1, 1.5});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(error_of([&] { client.handle("s")->screencap(); }), HasSubstr("did not finish within 1.5 seconds"));
    EXPECT_LT(seconds_since(start), 4);
}

TEST(AdbClientProtocol, PeerThatClosesEarlyIsAnError) {
    // Closes without a status; closes after the transport's OKAY, while the client still writes.
    FakeHostServer no_status([](int fd) { FakeHostServer::read_request(fd); });
    FakeHostServer after_transport([](int fd) {
        FakeHostServer::read_request(fd);
        FakeHostServer::send_all(fd, "OKAY");
        ::shutdown(fd, SHUT_RDWR);
    });
    FakeHostServer half_length([](int fd) {
        FakeHostServer::read_request(fd);
        FakeHostServer::send_all(fd, "OKAY00");
    });
    for (int port : {no_status.port(), after_transport.port(), half_length.port()}) {
        device::AdbClient client("127.0.0.1", port, kShort);
        EXPECT_THAT(error_of([&] { client.version(); }), HasSubstr("closed the connection")) << port;
        for (int i = 0; i < 20; ++i)
            EXPECT_NE(error_of([&] { client.handle("s")->shell(std::string(60000, 'x')); }), "no error");
    }
}

TEST(AdbClientProtocol, RefusedConnectionNamesHostAndPort) {
    const int port = testsupport::free_tcp_port();
    device::AdbClient client("127.0.0.1", port, kShort);
    EXPECT_THAT(error_of([&] { client.devices(); }), HasSubstr("127.0.0.1:" + std::to_string(port)));
}

// Answers the transport and shell requests with OKAY, calls `under_way`, then
// sends `n` bytes and closes.
FakeHostServer::Handler answering(size_t n, std::function<void()> under_way = [] {}) {
    return [n, under_way](int fd) {
        FakeHostServer::read_request(fd);
        FakeHostServer::send_all(fd, "OKAY");
        FakeHostServer::read_request(fd);
        FakeHostServer::send_all(fd, "OKAY");
        under_way();
        const std::string chunk(1 << 20, 'x');
        for (size_t sent = 0; sent < n;) {
            const size_t part = std::min(chunk.size(), n - sent);
            const ssize_t r = ::send(fd, chunk.data(), part, MSG_NOSIGNAL);
            if (r <= 0) return;
            sent += static_cast<size_t>(r);
        }
    };
}

TEST(AdbClientProtocol, AnswersPastTheirCapAreRefusedNamingTheDevice) {
    struct Case {
        size_t sent;
        bool screenshot;
        bool refused;
    };
    const size_t shell_cap = device::kMaxShellAnswerBytes, shot_cap = device::kMaxScreenshotBytes;
    for (const auto& c : {Case{shell_cap, false, false}, Case{shell_cap + 1, false, true},
                          Case{shell_cap + 1, true, false}, Case{shot_cap + 1, true, true}}) {
        SCOPED_TRACE(std::to_string(c.sent) + (c.screenshot ? " screenshot" : " shell"));
        FakeHostServer server(answering(c.sent));
        const auto d = device::AdbClient("127.0.0.1", server.port(), {1, 5, 60}).handle("emulator-5554");
        size_t got = 0;
        const auto text = error_of([&] { got = (c.screenshot ? d->screencap() : d->shell("cat big")).size(); });
        if (c.refused) {
            EXPECT_THAT(text, HasSubstr("emulator-5554 sent more than "));
        } else {
            EXPECT_EQ(text, "no error");
            EXPECT_EQ(got, c.sent);
        }
    }
}

// Requests of the cycle threads end soon after Stop however the device
// answers: the flag is set while the request waits for more bytes.
TEST(AdbClientProtocol, AStoppableRequestEndsWithinASecondOfItsStopTest) {
    for (const bool trickling : {true, false}) {
        SCOPED_TRACE(trickling ? "trickling" : "silent");
        std::atomic<bool> stop = false;
        std::atomic<std::chrono::steady_clock::time_point> stopped_at{};
        const auto set_stop = [&] {
            stopped_at = std::chrono::steady_clock::now();
            stop = true;
        };
        FakeHostServer server([&](int fd) {
            if (!trickling) {
                FakeHostServer::read_request(fd);
                set_stop();
                FakeHostServer::read_n(fd, 1);  // until the client gives up
                return;
            }
            answering(0)(fd);
            for (int i = 0; ::send(fd, "x", 1, MSG_NOSIGNAL) == 1; ++i) {
                if (i == 5) set_stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const auto client =
            device::AdbClient("127.0.0.1", server.port(), {5, 30, 60}).stoppable([&] { return stop.load(); });
        EXPECT_THROW(client.handle("s")->screencap(), device::RequestStopped);
        EXPECT_LT(seconds_since(stopped_at.load()), 1.0);
    }
}

TEST(AdbClientProtocol, TheStopTestOnlyTouchesTheClientThatWasGivenIt) {
    FakeHostServer server(answering(3));
    const device::AdbClient plain("127.0.0.1", server.port(), kShort);
    const auto stoppable = plain.stoppable([] { return true; });
    EXPECT_EQ(plain.handle("s")->shell("echo"), "xxx");
    EXPECT_THROW(stoppable.handle("s")->shell("echo"), device::RequestStopped);
}

TEST(AdbClientProtocol, AnEmptySerialNeverReachesTheServer) {
    std::atomic<int> connections = 0;
    FakeHostServer server([&](int) { ++connections; });
    const device::AdbClient client("127.0.0.1", server.port(), kShort);
    EXPECT_THAT(error_of([&] { client.handle(""); }), HasSubstr("No device serial given"));
    EXPECT_THAT(error_of([&] { client.shell_bytes("", "input tap 1 1"); }), HasSubstr("No device serial given"));
    EXPECT_EQ(connections, 0);
}

class AdbClientReal : public ::testing::Test {
protected:
    testsupport::AdbServer server_;
};

TEST_F(AdbClientReal, ShellAndScreenshotThroughTheServer) {
    testsupport::SimDevice phone(server_);
    device::AdbClient client;
    ASSERT_EQ(client.port(), server_.port());
    auto d = client.device(phone.serial());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->shell("wm size"), "Physical size: 540x960\n");
    EXPECT_EQ(d->screencap(), phone.screen_png());
    EXPECT_FALSE(client.version().empty());
}

TEST_F(AdbClientReal, ScreenshotFromAShellThatWritesCrLf) {
    testsupport::SimDevice phone(server_, {.extra = {{"crlf", "1"}}});
    auto d = device::AdbClient().device(phone.serial());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->shell("echo hi"), "hi\r\n");
    EXPECT_EQ(d->screencap(), phone.screen_png());
}

TEST_F(AdbClientReal, HungDeviceFailsWithinTheBoundAndLaterRequestsWork) {
    testsupport::SimDevice phone(server_);
    device::AdbClient client("127.0.0.1", server_.port(), {2, 0.5, 10});
    auto d = client.device(phone.serial());
    ASSERT_NE(d, nullptr);
    phone.set("hang", "1");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(error_of([&] { d->screencap(); }), HasSubstr("got no answer"));
    EXPECT_LT(seconds_since(start), 3);
    phone.set("hang", "0");
    EXPECT_EQ(d->screencap(), phone.screen_png());
}

TEST_F(AdbClientReal, DeviceDroppedMidStreamGivesAShortReadNotACrash) {
    testsupport::SimDevice phone(server_, {.extra = {{"drop-after", "5000"}, {"fault-match", "screencap"}}});
    device::AdbClient client("127.0.0.1", server_.port(), {2, 2, 10});
    auto d = client.device(phone.serial());
    ASSERT_NE(d, nullptr);
    std::string png;
    const std::string text = error_of([&] { png = d->screencap(); });
    if (text == "no error") {
        EXPECT_LE(png.size(), 5000u);
        EXPECT_EQ(png, phone.screen_png().substr(0, png.size()));
    }
}

TEST_F(AdbClientReal, ManyThreadsShareOneClient) {
    testsupport::SimDevice phone(server_);
    const std::string expected = phone.screen_png();
    device::AdbClient client;
    std::atomic<int> good = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            auto d = client.handle(phone.serial());
            for (int i = 0; i < 5; ++i)
                if (d->screencap() == expected && d->shell("echo " + std::to_string(i)) == std::to_string(i) + "\n")
                    ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good, 30);
}

}  // namespace
