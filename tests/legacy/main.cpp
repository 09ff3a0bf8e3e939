// Runs the suite on an X display: the one given, or a private Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "support/xvfb.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<testsupport::PrivateXvfb> xvfb;
    const char* display = std::getenv("DISPLAY");
    if (!GTEST_FLAG_GET(list_tests) && (!display || !*display)) {
        xvfb = std::make_unique<testsupport::PrivateXvfb>();
        if (xvfb->display().empty())
            std::cerr << "No X display and no Xvfb: the window tests will fail." << std::endl;
        else
            ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    }
    return RUN_ALL_TESTS();
}
