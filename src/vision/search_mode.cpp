/*
 * Decides whether icon searches run plainly, from two independent flags: one is set by the
 * environment or a caller, the other goes up when the shared-frame correlation fails its check. A
 * search calls check_shared_correlation() first and plain_search() second, so that it sees the
 * outcome of the check.
 */
#include "vision/search_mode.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <opencv2/core/utility.hpp>

#include "core/notice.h"
#include "core/once.h"
#include "vision/frame_correlation.h"

namespace vision {
namespace {

// The environment is read once, at the first call, and only the exact text "1" selects the plain
// search; "true" does not.
std::atomic<bool>& selected() {
    static std::atomic<bool> flag = [] {
        const char* v = std::getenv("VERADIN_PLAIN_SEARCH");
        return v && std::strcmp(v, "1") == 0;
    }();
    return flag;
}

std::atomic<bool> fallen_back{false};

struct Check {
    // Held by pointer so that recheck_shared_correlation() can put a fresh flag in place of a used
    // one.
    std::unique_ptr<core::OnceFlag> once = std::make_unique<core::OnceFlag>();
    std::function<bool()> compare;
};

Check& check() {
    static Check* c = new Check;  // searches may still run while the process ends
    return *c;
}

void fall_back(const std::string& why) {
    fallen_back.store(true);
    core::notice("[icon-find] " + why + " with OpenCV " + cv::getVersionString() +
                 "; the plain search (cv::matchTemplate) is used for the rest of this run.");
}

void compare_once() {
    // Where IPP serves the method, the search calls cv::matchTemplate itself.
    if (!frame_correlation_exact()) return;
    const auto& compare = check().compare;
    try {
        if (!(compare ? compare() : frame_correlation_agrees()))
            fall_back("The shared-frame correlation differs from cv::matchTemplate");
    } catch (const std::exception& e) {
        fall_back(std::string("The shared-frame correlation could not be checked (") + e.what() + ")");
    } catch (...) {
        fall_back("The shared-frame correlation could not be checked");
    }
}

}  // namespace

bool plain_search() { return selected().load(std::memory_order_relaxed) || fallen_back.load(); }

void set_plain_search(bool on) { selected().store(on, std::memory_order_relaxed); }

void check_shared_correlation() {
    // Returning before call_once leaves the check unspent, so a search after
    // set_plain_search(false) still runs it.
    if (selected().load(std::memory_order_relaxed)) return;
    core::call_once(*check().once, compare_once);
}

namespace detail {

void recheck_shared_correlation(std::function<bool()> compare) {
    check().once = std::make_unique<core::OnceFlag>();
    check().compare = std::move(compare);
    fallen_back.store(false);
}

}  // namespace detail

}  // namespace vision
