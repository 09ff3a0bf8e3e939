#include "platform/system_error.h"

namespace platform {
namespace {
thread_local std::uint32_t saved_error = 0;
}  // namespace

std::uint32_t last_error() { return saved_error; }
void set_last_error(std::uint32_t code) { saved_error = code; }

std::string winerror_message(std::uint32_t code) {
    return "[WinError " + std::to_string(code) + "] " + error_text(code);
}

}  // namespace platform
