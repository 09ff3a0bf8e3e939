// seconds_text (core/program.h) needs no Qt, so the socket code that uses it
// builds without Qt too.
#include <cmath>
#include <sstream>

#include "core/program.h"

namespace core {

std::string seconds_text(double seconds) {
    std::ostringstream s;
    if (std::floor(seconds) == seconds)
        s << static_cast<long long>(seconds);
    else
        s << seconds;
    return s.str();
}

}  // namespace core
