// Elsewhere than Windows the program's own Unicode helper does the work.
#include "core/text.h"
#include "platform/text.h"

namespace platform {

std::string lower_case(const std::string& text) { return core::lowered(text); }

}  // namespace platform
