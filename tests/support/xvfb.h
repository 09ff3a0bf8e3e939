#pragma once
// A private X server for the tests that need a display of their own.
#include <string>

#include <sys/types.h>

namespace testsupport {

class PrivateXvfb {
public:
    // Starts Xvfb on a free display; display() is empty when it cannot start.
    PrivateXvfb();
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;
    // ":N"
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace testsupport
