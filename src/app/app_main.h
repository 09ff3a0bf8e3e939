#pragma once
#include <functional>

namespace app {

// The application object, the dark theme, the main window and the event loop;
// answers the loop's result. `after_show` runs once the window is shown (tests
// use it to drive the window).
int run_main(int argc, char** argv, const std::function<void()>& after_show = {});

// Process start, then run_main; errors end with status 1 and a line on
// standard error. Never returns while cycle threads still run (see .cpp).
int program_main(int argc, char** argv, const std::function<void()>& after_show = {});

}  // namespace app
