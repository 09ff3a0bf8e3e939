// Every test program starts with the environment CTest gives its suites, so
// that one run by hand, with or without a display, behaves as it does there:
// windows go to the offscreen platform unless the caller names one. Suites
// that need a real X server say so themselves.
#include <cstdlib>

namespace {

const bool suite_environment = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    return true;
}();

}  // namespace
