#include "legacy/list_window.h"

#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/console.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "core/store.h"
#include "core/store_file.h"
#include "legacy/widgets.h"

namespace legacy {

namespace {

std::shared_ptr<core::EmulatorStore> fresh_handle() { return core::EmulatorStore::open(core::STORE_FILE); }

// How long Start waits for the threads of a stopped run to end before it
// clears the stop flag: cleared earlier, they would carry on.
constexpr double STOPPING_WAIT_SECONDS = 5.0;

bool wait_for_stopped_threads(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (const auto& t : core::threads().copy()) {
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (!t->join(std::max(0.0, left))) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<App2> App2::create(std::shared_ptr<TkInterp> tk, const std::string& parent,
                                   AdbConnector connect_adb) {
    auto app = std::shared_ptr<App2>(new App2(std::move(tk), parent, std::move(connect_adb)));
    std::weak_ptr<App2> weak = app;
    app->log_ = ThreadLog::create([weak](const std::string& text) {
        if (auto self = weak.lock()) self->append_log(text);
    });
    app->bot_ = bot::Bot::create([log = app->log_](const std::string& line) { log->post(line); });
    app->build();
    return app;
}

App2::App2(std::shared_ptr<TkInterp> tk, std::string parent, AdbConnector connect_adb)
    : tk_(std::move(tk)), parent_(std::move(parent)), connect_adb_(std::move(connect_adb)) {
    prefix_ = tk_->unique_name("veradin_list");
}

App2::~App2() {
    closed_->store(true);
    if (tk_->exists(parent_)) tk_->try_call({"bind", parent_, "<Destroy>", ""});
    if (log_) log_->close();
    if (timer_) Tcl_DeleteTimerHandler(static_cast<Tcl_TimerToken>(timer_));
    settings_.clear();
    for (const auto& c : commands_) tk_->delete_command(c);
}

std::string App2::widget(const std::string& name) const {
    auto it = widgets_.find(name);
    return it == widgets_.end() ? std::string() : it->second;
}

void App2::command(const std::string& suffix, std::function<void()> fn) {
    const std::string name = prefix_ + "_" + suffix;
    std::weak_ptr<App2> weak = weak_from_this();
    tk_->create_command(name, [weak, fn = std::move(fn)](const Words&) -> std::string {
        auto self = weak.lock();
        if (self) fn();
        return {};
    });
    commands_.push_back(name);
}

void App2::build() {
    auto& tk = *tk_;
    // The frame of the class itself: made, given its grid weights, never placed.
    const std::string frame = child_path(".", tk.unique_name("legacy_app"));
    tk.call({"ttk::frame", frame});
    for (const char* i : {"0", "1", "2"}) {
        tk.call({"grid", "columnconfigure", frame, i, "-weight", "1"});
        tk.call({"grid", "rowconfigure", frame, i, "-weight", "1"});
    }

    const std::string tabs = child_path(parent_, "tabs");
    widgets_["tabs"] = tabs;
    Autoresized_Notebook(tk, tabs);
    tk.call({"wm", "title", parent_, LIST_WINDOW_TITLE});
    set_window_icon(tk, parent_);

    const std::string setupframe = child_path(tabs, "setupframe");
    const std::string supportframe = child_path(tabs, "supportframe");
    widgets_["setupframe"] = setupframe;
    widgets_["supportframe"] = supportframe;
    tk.call({"ttk::frame", setupframe});
    tk.call({"ttk::frame", supportframe});
    const Words place{"grid", tabs, "-row", "0", "-column", "0", "-padx", "5", "-pady", "5", "-sticky", "nsew"};
    tk.call({tabs, "add", setupframe, "-text", "Setup"});
    tk.call(place);
    tk.call({tabs, "add", supportframe, "-text", "Support"});
    tk.call(place);

    // Every action catches its own errors: none may reach Tk as a background error.
    command("load", [this] { load(widget("listbox")); });
    command("edit", [this] { get_selected_item(); });
    command("start", [this] { start(); });
    command("stop", [this] { stop(); });
    command("nox", [] { App3::opennox(); });
    command("discord", [] { App3::opendisc(); });

    // <Destroy> reaches the window's bindings for each of its widgets too.
    const std::string destroyed = prefix_ + "_destroyed";
    tk_->create_command(destroyed, [parent = parent_, closed = closed_](const Words& args) {
        if (!args.empty() && args[0] == parent) closed->store(true);
        return std::string();
    });
    commands_.push_back(destroyed);
    tk.call({"bind", parent_, "<Destroy>", destroyed + " %W"});

    setup_emulators();
}

void App2::setup_emulators() {
    auto& tk = *tk_;
    auto& list = core::emulatorlist();
    list.clear();
    for (const auto& doc : fresh_handle()->all()) {
        auto it = doc.record.find("name");
        if (it != doc.record.end() && !it->is_null())
            list.append(it->is_string() ? it->get<std::string>() : core::dump_json_text(*it));
    }

    auto make = [&](const std::string& member, const std::string& parent, Words words) {
        return make_widget(tk, widgets_, member, parent, std::move(words));
    };
    auto grid = [&](const std::string& path, int row, int column, int span) {
        tk.call({"grid", path, "-row", std::to_string(row), "-column", std::to_string(column), "-columnspan",
                 std::to_string(span), "-sticky", "nsew", "-padx", "5", "-pady", "5"});
    };

    // Setup tab
    const std::string setup = widget("setupframe");
    const std::string check_frame =
        make("check_frame", setup, {"ttk::labelframe", "-text", "Emulators List", "-padding", "10"});
    grid(check_frame, 0, 0, 1);
    // Its selection is its own: selecting text elsewhere (the log, an entry,
    // another program) must not take the chosen row away.
    const std::string listbox = make("listbox", check_frame,
                                     {"listbox", "-height", "6", "-selectmode", "single", "-exportselection", "0"});
    grid(listbox, 0, 0, 2);
    grid(make("button2", check_frame, {"ttk::button", "-text", "Load Emulators", "-command", prefix_ + "_load"}), 1,
         0, 1);
    grid(make("button3", check_frame,
              {"ttk::button", "-text", "Edit Selected Emulator", "-command", prefix_ + "_edit"}),
         1, 1, 1);
    const std::string activityframe =
        make("activityframe", setup, {"ttk::labelframe", "-text", "Activity Log", "-padding", "5"});
    grid(activityframe, 0, 1, 1);
    // A text with a vertical scroll bar beside it.
    const std::string st_frame = make("st_frame", activityframe, {"frame"});
    const std::string st = child_path(st_frame, "text");
    const std::string vbar = child_path(st_frame, "vbar");
    widgets_["st"] = st;
    tk.call({"text", st, "-width", "50", "-height", "7", "-font", "TkFixedFont", "-state", "disabled",
             "-yscrollcommand", vbar + " set"});
    tk.call({"scrollbar", vbar, "-orient", "vertical", "-command", st + " yview"});
    tk.call({"pack", vbar, "-side", "right", "-fill", "y"});
    tk.call({"pack", st, "-side", "left", "-fill", "both", "-expand", "1"});
    grid(st_frame, 0, 0, 2);
    grid(make("button", activityframe, {"ttk::button", "-text", "Start Bot", "-command", prefix_ + "_start"}), 1, 0,
         1);
    grid(make("button4", activityframe, {"ttk::button", "-text", "Stop", "-command", prefix_ + "_stop"}), 1, 1, 1);

    const auto serials = list.copy();
    Words insert{listbox, "insert", "end"};
    if (serials.empty())
        insert.push_back(NO_EMULATORS);
    else
        insert.insert(insert.end(), serials.begin(), serials.end());
    tk.call(insert);

    // Support tab
    const std::string support = widget("supportframe");
    auto label = [&](const std::string& member, const Words& content, bool padded) {
        Words words{"ttk::label"};
        words.insert(words.end(), content.begin(), content.end());
        words.insert(words.end(), {"-anchor", "center", "-justify", "center"});
        if (padded) words.insert(words.end(), {"-padding", "0 10"});
        const std::string path = make(member, support, words);
        tk.call({"pack", path, "-fill", "both", "-expand", "1"});
    };
    label("support_frame3", {"-text", "Requirements/Common Fixes:"}, true);
    label("support_frame9", {"-text", "Both emulators: 960x540 recommended | 540x960 accepted"}, true);
    label("support_frame4", {"-text", "Make sure to turn on ADB in your emulator. Recommended Emulator is LDPlayer"},
          true);
    label("support_frame7", {"-text", "LDPlayer Emulator Go to 'Settings' then 'Other Settings':"}, true);
    const std::string picture = load_photo(tk, (std::filesystem::path("images") / "ldplayer.png").string());
    label("labelimage2", picture.empty() ? Words{} : Words{"-image", picture}, false);
    label("support_frame8", {"-text", "NoxPlayer click the button below for instructions to turn on ADB:"}, true);
    tk.call({"pack", make("buttonnox", support, {"ttk::button", "-text", "Nox ADB Instructions", "-command",
                                                 prefix_ + "_nox"})});
    label("support_frame5", {"-text", "Game language must be English"}, true);
    label("support_frame1", {"-text", "To join our Discord Click the button below"}, true);
    tk.call({"pack",
             make("discordbutton", support, {"ttk::button", "-text", "Open Discord", "-command", prefix_ + "_discord"}),
             "-pady", "5"});

    // The first run compares with the run list itself and sorts it in place.
    first_refresh_ = true;
    schedule_refresh(0, {});
}

void App2::schedule_refresh(int ms, std::vector<std::string> previous) {
    refresh_listbox_ = widget("listbox");
    refresh_previous_ = std::move(previous);
    timer_ = Tcl_CreateTimerHandler(ms, &App2::refresh_timer, this);
}

void App2::refresh_timer(void* data) {
    auto* self = static_cast<App2*>(data);
    self->timer_ = nullptr;
    std::vector<std::string> previous = std::move(self->refresh_previous_);
    if (self->first_refresh_) {
        self->first_refresh_ = false;
        previous = core::emulatorlist().copy();
        std::sort(previous.begin(), previous.end());
        core::emulatorlist().replace(previous);
        // The run list never holds the placeholder; the row shows it.
        if (previous.empty()) previous.push_back(NO_EMULATORS);
    }
    self->update_list(self->refresh_listbox_, std::move(previous));
}

void App2::update_list(const std::string& listbox, std::vector<std::string> previous) {
    if (!tk_->exists(listbox)) return;  // the window is gone: no more runs
    std::vector<std::string> labels;
    try {
        // Ten runs a second: none waits, not for another program that holds
        // the file or its lock, nor for a thread of ours that waits for one.
        core::store_file::AtOnce at_once;
        const auto docs = fresh_handle()->all();
        if (docs.empty()) labels.push_back(NO_EMULATORS);
        for (const auto& doc : docs) labels.push_back(row_label(doc.record));
        last_refresh_error_.clear();
    } catch (const core::StoreBusy&) {
        schedule_refresh(100, std::move(previous));
        return;
    } catch (const std::exception& e) {
        // A failed read skips this run only; the next run tries again. The
        // log says why once, not ten times a second.
        if (last_refresh_error_ != e.what()) activity(std::string("Cannot refresh the emulator list: ") + e.what());
        last_refresh_error_ = e.what();
        schedule_refresh(100, std::move(previous));
        return;
    }
    std::sort(previous.begin(), previous.end());
    std::sort(labels.begin(), labels.end());
    if (previous != labels) {
        Words insert{listbox, "insert", "end"};
        insert.insert(insert.end(), labels.begin(), labels.end());
        if (!tk_->try_call({listbox, "delete", "0", "end"}) || !tk_->try_call(insert)) return;
    }
    schedule_refresh(100, std::move(labels));
}

void App2::activity(const std::string& text) { log_->post(text); }

void App2::append_log(const std::string& text) {
    const std::string st = widget("st");
    tk_->try_call({st, "configure", "-state", "normal"});
    tk_->try_call({st, "insert", "end", text + "\n"});
    tk_->try_call({st, "configure", "-state", "disabled"});
    tk_->try_call({st, "see", "end"});
}

void App2::get_selected_item() {
    auto& tk = *tk_;
    std::string top;
    try {
        const std::string listbox = widget("listbox");
        const std::string selection = tk.call({listbox, "curselection"});
        if (selection.empty()) return;
        const std::string text = tk.call({listbox, "get", tk.call({"lindex", selection, "0"})});

        top = child_path(".", tk.unique_name("legacy_edit"));
        tk.call({"toplevel", top});
        tk.call({"wm", "title", top, "Morvane - Edit Emulator Options"});
        std::weak_ptr<App2> weak = weak_from_this();
        std::shared_ptr<App3> settings;
        try {
            settings = App3::create(tk_, top, text, [weak](const std::string& line) {
                if (auto self = weak.lock()) self->activity(line);
            });
        } catch (const std::exception& e) {
            // Nothing to edit: no empty window is left behind.
            tk.try_call({"destroy", top});
            tk.try_call({"tk_messageBox", "-type", "ok", "-icon", "error", "-title",
                         "Morvane - Edit Emulator Options", "-message", e.what(), "-parent", parent_});
            return;
        }
        App3* raw = settings.get();
        settings->set_on_closed([weak, raw] {
            if (auto self = weak.lock())
                std::erase_if(self->settings_, [raw](const auto& s) { return s.get() == raw; });
        });
        settings_.push_back(settings);

        tk.call({"update"});
        if (!tk.exists(top)) return;
        const double sw = std::stod(tk.call({"winfo", "screenwidth", top}));
        const double sh = std::stod(tk.call({"winfo", "screenheight", top}));
        const double w = std::stod(tk.call({"winfo", "width", top}));
        const double h = std::stod(tk.call({"winfo", "height", top}));
        const long x = static_cast<long>(sw / 2 - w / 2);
        const long y = static_cast<long>(sh / 2 - h / 2);
        tk.call({"wm", "geometry", top, "+" + std::to_string(x) + "+" + std::to_string(y)});
        tk.call({"wm", "resizable", top, "1", "1"});
        // The main event loop drives both windows from here on.
    } catch (const std::exception& e) {
        core::say_error(std::string("Edit Selected Emulator: ") + e.what());
        activity(std::string("Error opening the emulator options: ") + e.what());
    }
}

bool App2::loading() const { return load_thread_ && load_thread_->running(); }

bool App2::starting() const { return start_thread_ && start_thread_->running(); }

bool App2::wait_for_background(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (const auto& t : {load_thread_, start_thread_}) {
        if (!t) continue;
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (!t->join(std::max(0.0, left))) return false;
    }
    return true;
}

void App2::load(const std::string& listbox) {
    if (loading()) return;
    tk_->try_call({widget("button2"), "state", "disabled"});
    try {
        start_load(listbox);
    } catch (const std::exception& e) {
        tk_->try_call({widget("button2"), "state", "!disabled"});
        activity(std::string("Error loading emulators: ") + e.what());
    }
}

void App2::start_load(const std::string& listbox) {
    std::weak_ptr<App2> weak = weak_from_this();
    auto finish = [weak, log = log_, listbox](LoadOutcome outcome) {
        log->run([weak, listbox, outcome = std::move(outcome)] {
            if (auto self = weak.lock()) self->finish_load(listbox, outcome);
        });
    };
    load_thread_ = core::spawn_thread(
        "load emulators",
        [connect = connect_adb_, closed = closed_, finish] {
            LoadOutcome outcome;
            try {
                auto db = fresh_handle();
                const DeviceLister list = connect();
                outcome.polled = poll_devices(list, [closed] { return closed->load(); });
                if (closed->load()) return;
                // Found devices are stored here; with none, the error box comes first.
                if (outcome.polled.count > 0) {
                    register_devices(*db, outcome.polled.listing);
                    outcome.registered = true;
                }
            } catch (const std::exception& e) {
                outcome.error = e.what();
            }
            finish(std::move(outcome));
        },
        [finish](const std::string& error) {
            LoadOutcome outcome;
            outcome.error = error;
            finish(std::move(outcome));
        });
}

void App2::finish_load(const std::string& listbox, const LoadOutcome& outcome) {
    tk_->try_call({widget("button2"), "state", "!disabled"});
    if (closed_->load() || !tk_->exists(listbox)) return;
    try {
        if (!outcome.error.empty()) throw core::RuntimeError(outcome.error);
        auto db = fresh_handle();
        if (outcome.polled.count == 0) on_clickerror(*tk_);
        if (!outcome.registered) register_devices(*db, outcome.polled.listing);
        const auto rows = emulator_rows(*db);
        tk_->call({listbox, "delete", "0", "end"});
        Words insert{listbox, "insert", "end"};
        insert.insert(insert.end(), rows.begin(), rows.end());
        tk_->call(insert);
    } catch (const std::exception& e) {
        activity(std::string("Error loading emulators: ") + e.what());
    }
}

void App2::start() {
    if (starting()) {
        activity("The bot is already starting or running. Stop it before starting again.");
        return;
    }
    try {
        start_begin();
    } catch (const std::exception& e) {
        activity(std::string("Cannot start bot: ") + e.what());
    }
}

void App2::start_begin() {
    unsigned long presses;
    {
        std::lock_guard lock(stops_->mutex);
        presses = stops_->presses;
    }
    start_thread_ = core::spawn_thread(
        "start",
        [bot = bot_, stops = stops_, presses] {
            try {
                if (core::stop_key.load()) {
                    if (!wait_for_stopped_threads(STOPPING_WAIT_SECONDS)) {
                        bot->activity("The bot is still stopping. Press Start Bot again in a moment.");
                        return;
                    }
                    // Start after Stop: the flag is cleared as the worker clears it,
                    // unless Stop was pressed again since Start.
                    std::lock_guard lock(stops->mutex);
                    if (stops->presses != presses) return;
                    core::stop_key.store(false);
                }
                bot->begin();
            } catch (const std::exception& e) {
                bot->activity(std::string("Cannot start bot: ") + e.what());
            }
        },
        [bot = bot_](const std::string& error) { bot->activity("Cannot start bot: " + error); });
}

void App2::stop() {
    std::lock_guard lock(stops_->mutex);
    ++stops_->presses;
    core::stopprogram();
}

void on_clickerror(TkInterp& tk) {
    tk.try_call({"tk_messageBox", "-type", "ok", "-icon", "error", "-title", "Error Loading Emulators", "-message",
                 "Error: No Emulator has been found. Please turn on ADB in your Emulator! Check FAQ in Discord if you "
                 "need help!"});
}

void new_window(TkInterp& tk, const std::function<void(const std::string& window)>& build) {
    const char* const var = "veradin_win2";
    std::string win2;
    if (tk.call({"info", "exists", var}) == "1") win2 = tk.get_var(var);
    if (!win2.empty() && tk.exists(win2)) {
        if (tk.call({"wm", "state", win2}) == "normal") tk.call({"focus", win2});
        return;
    }
    win2 = ".legacy_win2";
    tk.call({"toplevel", win2});
    tk.set_var(var, win2);
    build(win2);
}

}  // namespace legacy
