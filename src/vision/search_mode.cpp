#include "vision/search_mode.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vision {
namespace {

std::atomic<bool>& plain() {
    static std::atomic<bool> flag = [] {
        const char* v = std::getenv("VERADIN_PLAIN_SEARCH");
        return v && std::strcmp(v, "1") == 0;
    }();
    return flag;
}

}  // namespace

bool plain_search() { return plain().load(std::memory_order_relaxed); }

void set_plain_search(bool on) { plain().store(on, std::memory_order_relaxed); }

}  // namespace vision
