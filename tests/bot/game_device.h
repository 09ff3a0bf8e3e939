#pragma once
// Options for a simulated device that plays a scenario of tests/fixtures/scenarios.
#include <string>

#include "bot_support.h"
#include "support/adb/adb_fixture.h"

namespace bottest {

inline testsupport::SimDevice::Options playing(const std::string& scenario) {
    testsupport::SimDevice::Options o;
    o.extra = {{"scenario", scenario_file(scenario).string()}};
    return o;
}

}  // namespace bottest
