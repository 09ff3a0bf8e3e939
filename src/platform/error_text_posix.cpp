// The system's texts for the Windows error codes the simulation reports.
#include "platform/system_error.h"

namespace platform {

std::string error_text(std::uint32_t code) {
    switch (code) {
        case 0: return "The operation completed successfully.";
        case 2: return "The system cannot find the file specified.";
        case 5: return "Access is denied.";
        case 6: return "The handle is invalid.";
        case 31: return "A device attached to the system is not functioning.";
        case 87: return "The parameter is incorrect.";
        case 122: return "The data area passed to a system call is too small.";
        case 258: return "The wait operation timed out.";
        case 1400: return "Invalid window handle.";
        default: return "Unknown error " + std::to_string(code) + ".";
    }
}

}  // namespace platform
