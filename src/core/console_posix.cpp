// The console's writes on POSIX systems: write(2) on descriptors 1 and 2.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "core/console_detail.h"

namespace core::console_detail {

bool write_all(Stream stream, const char* data, std::size_t size) {
    const int fd = stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void prepare_writer_thread() {
    // SIGPIPE from a write goes to the thread that wrote: blocked here, the
    // write fails with EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace core::console_detail
