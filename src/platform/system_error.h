#pragma once
// Windows error codes as the platform layer reports them. Every call of the
// window and process services that can fail saves the calling thread's error
// code right after it, the way GetLastError is read right after a Win32 call.
// Standard C++ only: the Win32 build compiles this too.
#include <cstdint>
#include <string>

namespace platform {

// The Windows codes the layer uses itself.
inline constexpr std::uint32_t ERROR_SUCCESS_CODE = 0;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED_CODE = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE_CODE = 6;
inline constexpr std::uint32_t ERROR_GEN_FAILURE_CODE = 31;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER_CODE = 87;
inline constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE_CODE = 1400;

// The code saved after the latest failing (or succeeding) call on this thread.
std::uint32_t last_error();
void set_last_error(std::uint32_t code);

// The system's text for a code, e.g. "Access is denied.".
std::string error_text(std::uint32_t code);

// What an OS error built from a Windows code says: "[WinError 5] Access is denied."
std::string winerror_message(std::uint32_t code);

}  // namespace platform
