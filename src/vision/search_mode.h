#pragma once
// The icon search as first built stays beside the faster one, so that the two
// can be measured in one run and compared answer for answer. The plain search
// runs every correlation through cv::matchTemplate, keeps nothing from a
// reference image between searches, spreads every step over the pool and runs
// every pass. Both answer the same.
namespace vision {

// Starts as the environment says: VERADIN_PLAIN_SEARCH=1 selects the plain search.
bool plain_search();
void set_plain_search(bool plain);

}  // namespace vision
