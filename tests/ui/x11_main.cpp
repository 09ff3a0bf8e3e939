// One QApplication on an X server of its own, with the dark theme as the
// program runs it. These tests click at places on the screen through the
// server: on a shared display another test's window could lie there.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <iostream>

#include "support/xvfb.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests at build time needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    testsupport::PrivateXvfb xvfb;
    if (xvfb.display().empty()) {
        std::cerr << "Xvfb did not start: these tests need a real X server." << std::endl;
        return 1;
    }
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);  // the suite's environment says offscreen
    QApplication app(argc, argv);
    ui::apply_theme(app, true);
    return RUN_ALL_TESTS();
}
