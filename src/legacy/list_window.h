#pragma once
// The Tk emulator list window: the stored emulators, "Load Emulators", the
// settings window of one of them, Start and Stop of the bot, its log and a
// help page. The window is also the bot object of the runs it starts.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bot/bot.h"
#include "core/threads.h"
#include "legacy/device_loader.h"
#include "legacy/settings_window.h"
#include "legacy/thread_log.h"
#include "legacy/tk_interp.h"

namespace legacy {

inline constexpr const char* LIST_WINDOW_TITLE = "Veradin Bot Morvane V1.03";
inline constexpr const char* NO_EMULATORS = "No emulators loaded.";

class App2 : public std::enable_shared_from_this<App2> {
public:
    // Builds the window over the top-level window `parent` and schedules its
    // first list refresh. Throws when the store cannot be read.
    static std::shared_ptr<App2> create(std::shared_ptr<TkInterp> tk, const std::string& parent = ".",
                                        AdbConnector connect_adb = local_adb_connector());
    ~App2();
    App2(const App2&) = delete;
    App2& operator=(const App2&) = delete;

    // The path of a widget by its member name ("listbox", "button2", "st"...);
    // "st" is the text of the log.
    std::string widget(const std::string& name) const;
    const std::shared_ptr<bot::Bot>& bot() const { return bot_; }
    // The settings windows open now, oldest first.
    const std::vector<std::shared_ptr<App3>>& settings_windows() const { return settings_; }

    // Any thread: the text and a line break at the end of the log.
    void activity(const std::string& text);

    // One run of the list refresh, which waits for nothing: a store that cannot
    // be read at once leaves the rows, and a new reason goes to the log once.
    // Schedules the next run.
    void update_list(const std::string& listbox, std::vector<std::string> previous);
    void setup_emulators();
    // Edit Selected Emulator: the settings window of the selected row.
    void get_selected_item();
    // Load Emulators into the given list widget: the ADB side is polled on a
    // thread of its own; the error box and the rows follow on the Tk thread.
    // One load at a time; closing the window ends it.
    void load(const std::string& listbox);
    // Start Bot: the bot's start, with this window as the bot object, on a
    // thread of its own, so the window (and Stop) keep working meanwhile.
    void start();
    // Stop: also ends a start that is still preparing.
    void stop();

    bool loading() const;
    bool starting() const;
    // Waits up to `seconds` for a load and a start under way to end; answers
    // whether both have.
    bool wait_for_background(double seconds);

private:
    struct LoadOutcome {
        PollResult polled;
        bool registered = false;  // the devices found are stored already
        std::string error;        // the load failed with this text
    };
    // Stop presses, counted under a lock shared with the start's thread.
    struct StopCount {
        std::mutex mutex;
        unsigned long presses = 0;
    };

    App2(std::shared_ptr<TkInterp> tk, std::string parent, AdbConnector connect_adb);
    void build();
    // The load's and the start's threads (they may throw when no thread starts).
    void start_load(const std::string& listbox);
    void finish_load(const std::string& listbox, const LoadOutcome& outcome);
    void start_begin();
    void append_log(const std::string& text);
    void command(const std::string& suffix, std::function<void()> fn);
    void schedule_refresh(int ms, std::vector<std::string> previous);
    static void refresh_timer(void* data);

    std::shared_ptr<TkInterp> tk_;
    std::string parent_;
    std::string prefix_;
    AdbConnector connect_adb_;
    std::shared_ptr<ThreadLog> log_;
    std::shared_ptr<bot::Bot> bot_;
    std::map<std::string, std::string> widgets_;
    std::vector<std::string> commands_;
    std::vector<std::shared_ptr<App3>> settings_;
    void* timer_ = nullptr;  // Tcl_TimerToken of the next refresh
    std::string refresh_listbox_;
    std::vector<std::string> refresh_previous_;
    bool first_refresh_ = true;
    std::string last_refresh_error_;
    // Set when `parent` is destroyed: a load under way ends.
    std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<StopCount> stops_ = std::make_shared<StopCount>();
    std::shared_ptr<core::ThreadHandle> load_thread_;
    std::shared_ptr<core::ThreadHandle> start_thread_;
};

// The modal error box of Load Emulators when no device is found; returns when
// the user closes it.
void on_clickerror(TkInterp& tk);

// Focuses the single secondary window, or creates it and has `build` fill it.
// A secondary window that was closed is created anew.
void new_window(TkInterp& tk, const std::function<void(const std::string& window)>& build);

}  // namespace legacy
