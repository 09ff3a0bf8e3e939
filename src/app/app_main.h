#pragma once
#include <functional>
#include <string>

namespace app {

// The application object, the dark theme, the main window and the event loop;
// answers the loop's result. `after_show` runs once the window is shown (tests
// use it to drive the window).
int run_main(int argc, char** argv, const std::function<void()>& after_show = {});

// Process start, then run_main; errors end with status 1 (start_failed).
// Never returns while cycle threads still run (see .cpp).
int program_main(int argc, char** argv, const std::function<void()>& after_show = {});

// A start that failed: the sentence on standard error, and, where a display can
// be had, in a message box (the program's name as its title) until the user
// dismisses it. Answers the exit status, 1.
int start_failed(int argc, char** argv, const std::string& sentence);

}  // namespace app
