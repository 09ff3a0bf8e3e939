#pragma once
// Two ways of running the icon search that answer the same. The plain search
// runs every correlation through cv::matchTemplate, keeps nothing from a
// reference image between searches, spreads every step over the pool and runs
// every pass. The other computes the frame's side of the correlations once
// (frame_correlation.h), keeps what was derived from reference files, answers
// as soon as later passes cannot change the answer and runs steps inline while
// the pool is busy. The plain search stays so that the two can be measured in
// one run and compared answer for answer, and it is the fallback when this
// OpenCV's arithmetic differs from the copy in frame_correlation.cpp.
#include <functional>

namespace vision {

// Whether searches run plainly: selected (VERADIN_PLAIN_SEARCH=1 at start, or
// set_plain_search), or taken for the rest of the run because the check of
// check_shared_correlation() failed.
bool plain_search();
// Selects or deselects the plain search; the fallback stays in force either way.
void set_plain_search(bool plain);

// Called by each search before it reads plain_search(). Unless the plain
// search is selected, the first call of the process compares the shared-frame
// correlation with cv::matchTemplate (frame_correlation_agrees()); callers at
// the same moment wait for it. When the maps differ, or the comparison fails
// with an error, every later search is plain and one line says so (core::notice:
// standard error and the main window's log). The comparison is not repeated.
void check_shared_correlation();

namespace detail {
// Tests: forgets the check's answer and the fallback, so that the next search
// checks again, with `compare` in place of frame_correlation_agrees() when
// given. No search may be running.
void recheck_shared_correlation(std::function<bool()> compare = {});
}  // namespace detail

}  // namespace vision
