// veradin-legacy: the Tk emulator list window on its own.
#include <tk.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/process_start.h"
#include "core/run_state.h"
#include "legacy/list_window.h"
#include "legacy/tk_interp.h"

int main() {
    try {
        core::process_start();
        auto tk = legacy::TkInterp::create();
        auto window = legacy::App2::create(tk, ".");
        Tk_MainLoop();
        // Closing the window ends the bot: a start still preparing, a load
        // still polling and the cycle threads are asked to stop and get a
        // moment to do so.
        core::stop_key.store(true);
        const bool background_ended = window->wait_for_background(5.0);
        window.reset();
        for (const auto& t : core::threads().copy()) t->join(1.0);
        if (!background_ended || core::threads().any_running()) {
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(0);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "veradin-legacy: " << e.what() << std::endl;
        return 1;
    }
}
