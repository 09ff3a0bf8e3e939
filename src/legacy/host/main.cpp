// veradin-legacy: the Tk emulator list window on its own.
#include <tk.h>

#include <exception>
#include <string>

#include "core/console.h"
#include "core/process_start.h"
#include "core/run_state.h"
#include "legacy/list_window.h"
#include "legacy/tk_interp.h"

namespace {

// The sentence on standard error and, where a display can be had, in an error
// box until the user dismisses it: a windowed program has no console to read.
int start_failed(const std::string& sentence) {
    core::say_error("veradin-legacy: " + sentence);
    try {
        auto tk = legacy::TkInterp::create();  // fails without a display
        tk->call({"wm", "withdraw", "."});
        // The box is this program's only window: it takes the keyboard, so
        // that Return dismisses it even without a window manager to give it.
        tk->call({"after", "0", "catch {focus -force .__tk__messagebox.ok}"});
        tk->call({"tk_messageBox", "-type", "ok", "-icon", "error", "-title", legacy::LIST_WINDOW_TITLE, "-message",
                  sentence});
    } catch (...) {
        // The line on standard error stands.
    }
    return 1;
}

}  // namespace

int main() {
    std::shared_ptr<legacy::TkInterp> tk;
    std::shared_ptr<legacy::App2> window;
    try {
        core::process_start();
        tk = legacy::TkInterp::create();
        window = legacy::App2::create(tk, ".");
    } catch (const std::exception& e) {
        window.reset();
        tk.reset();
        return start_failed(e.what());
    }
    Tk_MainLoop();
    // Closing the window ends the bot: a start still preparing, a load
    // still polling and the cycle threads are asked to stop and get a
    // moment to do so.
    core::stop_key.store(true);
    const bool background_ended = window->wait_for_background(5.0);
    window.reset();
    for (const auto& t : core::threads().copy()) t->join(1.0);
    if (!background_ended || core::threads().any_running()) core::exit_at_once(0);
    return 0;
}
