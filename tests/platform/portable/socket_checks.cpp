// The bounded TCP connection over the system's own sockets (Winsock under wine).
#include <chrono>
#include <string>
#include <thread>

#include "check.h"
#include "core/errors.h"
#include "device/tcp.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using socket_t = SOCKET;
void close_socket(socket_t s) { ::closesocket(s); }
#else
using socket_t = int;
void close_socket(socket_t s) { ::close(s); }
#endif

// A listener on 127.0.0.1 at a port the system picks.
struct Listener {
    // Port 0, left by the zeroed address, lets the system choose a free port; getsockname then
    // reads back which one it was.
    Listener() {
#ifdef _WIN32
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~Listener() { close(); }
    // The flag lets a case close early: the destructor's second call then does nothing, rather
    // than closing a descriptor that may since belong to something else.
    void close() {
        if (open) close_socket(fd);
        open = false;
    }
    socket_t fd;
    int port = 0;
    bool open = true;
};

// Gives a point in time, not a duration, so each operation needs a fresh call.
auto in_ms(int ms) { return device::TcpStream::Clock::now() + std::chrono::milliseconds(ms); }

}  // namespace

// A peer that answers, then stalls, then closes: the answer is read, the stall
// ends at the deadline, the close reads as the end of the stream.
CHECK_CASE(ATcpStreamReadsWritesAndKeepsItsDeadlines) {
    Listener listener;
    // The thread uses listener by reference, so it must be joined before listener goes out of
    // scope.
    std::thread peer([&] {
        const socket_t c = ::accept(listener.fd, nullptr, nullptr);
        char buf[5];
        int got = 0;
        // TCP may deliver the five bytes in pieces, such as "he" then "llo"; zero or a negative
        // result ends the loop early.
        while (got < 5) {
            const int n = static_cast<int>(::recv(c, buf + got, 5 - got, 0));
            if (n <= 0) break;
            got += n;
        }
        if (std::string(buf, static_cast<size_t>(got)) == "hello") ::send(c, "world", 5, 0);
        // The stall must outlast the 200 ms read below, or that read would see the close instead
        // of its deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        close_socket(c);
    });
    auto stream = device::TcpStream::connect("127.0.0.1", listener.port, 2);
    stream.write_all("hello", in_ms(2000));
    CHECK_EQ(stream.read_up_to(5, in_ms(2000)), "world");
    const auto start = std::chrono::steady_clock::now();
    bool timed_out = false;
    try {
        stream.read_some(16, in_ms(200));
    } catch (const device::TcpTimeout&) {
        timed_out = true;
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CHECK(timed_out);
    // The upper bound stays below the 600 ms stall, so a read that returned only because the peer
    // closed would fail here.
    CHECK(waited >= 0.15 && waited < 0.55);
    // About 400 ms of the stall remain, well within 3000 ms; a timeout would throw, so the empty
    // string means the peer closed.
    CHECK_EQ(stream.read_some(16, in_ms(3000)), "");
    peer.join();
}

CHECK_CASE(NobodyListeningIsAnAnswerNotAFailure) {
    Listener listener;
    const int port = listener.port;
    // No accept is needed: the system completes the connection from the listen backlog.
    CHECK(device::tcp_port_open("127.0.0.1", port, 1));
    listener.close();
    CHECK(!device::tcp_port_open("127.0.0.1", port, 1));
    bool refused = false;
    try {
        device::TcpStream::connect("127.0.0.1", port, 1);
    } catch (const core::RuntimeError& e) {
        // rfind from position 0 tests for a prefix; the reason after the colon is left out of the
        // comparison.
        refused = std::string(e.what()).rfind("Cannot connect to 127.0.0.1:" + std::to_string(port) + ": ", 0) == 0;
    }
    CHECK(refused);
}
