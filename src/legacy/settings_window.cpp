#include "legacy/settings_window.h"

#include <charconv>

#include "core/console.h"
#include "core/emulator_record.h"
#include "legacy/settings_store.h"
#include "legacy/widgets.h"

namespace legacy {

namespace {

const char* const SLEEP_TEXT = "End of Cycle Sleep Time in Minutes: ";

// The twelve variables and the option each one shows.
const char* const BOOL_VARS[] = {"barbs",         "cityrss",    "traintroops", "troops",
                                 "alliancehelps", "bountymissions", "breadoption", "woodoption",
                                 "stoneoption",   "collectvip", "alliancegifts"};

double parse_real(const std::string& text) {
    double value = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && *b == ' ') ++b;
    auto [ptr, ec] = std::from_chars(b, e, value);
    if (ec != std::errc()) throw core::RuntimeError("Not a number: \"" + text + "\".");
    return value;
}

bool level_accepted(const std::string& text) {
    if (text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::shared_ptr<App3> App3::create(std::shared_ptr<TkInterp> tk, const std::string& parent,
                                   const std::string& selected_item, core::LogFn log) {
    auto app = std::shared_ptr<App3>(new App3(std::move(tk), parent, std::move(log)));
    app->build(selected_item);
    return app;
}

App3::App3(std::shared_ptr<TkInterp> tk, std::string parent, core::LogFn log)
    : tk_(std::move(tk)), parent_(std::move(parent)), log_(std::move(log)) {
    prefix_ = tk_->unique_name("veradin_settings");
}

App3::~App3() {
    // A window that failed to build is destroyed later by its opener.
    if (!closed_ && tk_->exists(parent_)) tk_->try_call({"bind", parent_, "<Destroy>", ""});
    for (const auto& c : commands_) tk_->delete_command(c);
    for (const char* v : BOOL_VARS) tk_->unset_var(var(v));
    tk_->unset_var(var("zombietype"));
}

std::string App3::widget(const std::string& name) const {
    auto it = widgets_.find(name);
    return it == widgets_.end() ? std::string() : it->second;
}

void App3::command(const std::string& suffix, std::function<std::string(const Words&)> fn) {
    const std::string name = prefix_ + "_" + suffix;
    std::weak_ptr<App3> weak = weak_from_this();
    tk_->create_command(name, [weak, fn = std::move(fn)](const Words& args) -> std::string {
        auto self = weak.lock();  // keeps the window alive while its command runs
        if (!self) return {};
        return fn(args);
    });
    commands_.push_back(name);
}

void App3::report(const std::string& what, const std::exception& e) {
    const std::string line = what + e.what();
    core::say_error(line);
    activity(line);
}

void App3::build(const std::string& selected_item) {
    auto& tk = *tk_;
    // Every handler catches its own errors: none may reach Tk as a background error.
    command("destroyed", [this](const Words& args) {
        if (!args.empty() && args[0] == parent_ && !closed_) {
            closed_ = true;
            if (on_closed_) on_closed_();
        }
        return std::string();
    });
    tk.call({"bind", parent_, "<Destroy>", prefix_ + "_destroyed %W"});

    emulatorid_ = grabemulatorid(selected_item);
    tabs_ = child_path(parent_, "tabs");
    Autoresized_Notebook(tk, tabs_);
    tk.call({"wm", "title", parent_, "Emulator: " + selected_item});
    set_window_icon(tk, parent_);

    const std::pair<const char*, const char*> pages[] = {{"basicframe", "Basics"},
                                                         {"darklingsframe", "Hunt Monsters"},
                                                         {"gatherframe", "Gather"},
                                                         {"emulatorframe", "Emulator Settings"}};
    for (const auto& [member, title] : pages) {
        const std::string page = child_path(tabs_, member);
        widgets_[member] = page;
        tk.call({"ttk::frame", page});
        tk.call({tabs_, "add", page, "-text", title});
    }
    tk.call({"grid", tabs_, "-row", "0", "-column", "0", "-padx", "5", "-pady", "5", "-sticky", "nsew"});

    for (const char* v : BOOL_VARS) tk.set_var(var(v), "0");
    tk.set_var(var("zombietype"), "");

    setup_widgets(selected_item);
}

void App3::setup_widgets(const std::string& selected_item) {
    auto& tk = *tk_;
    const core::EmulatorOptions o = grabcoordinates(emulatorid_);
    const std::string name = grabemulatorname(emulatorid_);

    command("save", [this](const Words&) {
        save();
        return std::string();
    });
    command("close", [this](const Words&) {
        close(parent_);
        return std::string();
    });
    command("delete", [this](const Words&) {
        deleteemulator(emulatorid_, parent_);
        return std::string();
    });
    command("scale", [this](const Words& args) {
        try {
            if (!args.empty()) update_label(args[0]);
        } catch (const std::exception& e) {
            core::say_error(e.what());
        }
        return std::string();
    });
    command("level", [](const Words& args) {
        return std::string(!args.empty() && level_accepted(args[0]) ? "1" : "0");
    });

    auto make = [&](const std::string& member, const std::string& parent, Words words) {
        return make_widget(tk, widgets_, member, parent, std::move(words));
    };
    auto grid = [&](const std::string& path, int row, int column, int span, int padx, int pady) {
        tk.call({"grid", path, "-row", std::to_string(row), "-column", std::to_string(column), "-columnspan",
                 std::to_string(span), "-padx", std::to_string(padx), "-pady", std::to_string(pady), "-sticky",
                 "nsew"});
    };
    auto label_frame = [&](const std::string& member, const std::string& page, const std::string& text) {
        const std::string path = make(member, page, {"ttk::labelframe", "-text", text, "-padding", "10"});
        tk.call({"pack", path, "-fill", "both", "-expand", "1", "-padx", "10", "-pady", "3"});
        return path;
    };
    auto check = [&](const std::string& member, const std::string& frame, const std::string& text,
                     const std::string& variable) {
        return make(member, frame, {"ttk::checkbutton", "-text", text, "-variable", var(variable)});
    };
    auto label = [&](const std::string& member, const std::string& frame, const std::string& text) {
        return make(member, frame, {"ttk::label", "-text", text, "-anchor", "center", "-justify", "center"});
    };
    auto buttons = [&](const std::string& page, const std::string& save_member, const std::string& close_member) {
        const std::string s = make(save_member, page, {"ttk::button", "-text", "Save Settings", "-command", prefix_ + "_save"});
        tk.call({"pack", s, "-side", "left", "-expand", "1", "-anchor", "ne", "-padx", "5", "-pady", "0"});
        const std::string c = make(close_member, page, {"ttk::button", "-text", "Close", "-command", prefix_ + "_close"});
        tk.call({"pack", c, "-side", "left", "-expand", "1", "-anchor", "nw"});
    };

    // Basics
    const std::string basic = widget("basicframe");
    const std::string check_frame = label_frame("check_frame", basic, "Select Features");
    tk.call({"grid", "columnconfigure", check_frame, "0", "-weight", "1"});
    grid(check("check_1", check_frame, "Train Troops", "troops"), 0, 0, 1, 5, 10);
    grid(check("check_2", check_frame, "Heal Troops", "cityrss"), 0, 1, 1, 0, 10);
    grid(check("check_3", check_frame, "Collect Daily VIP", "collectvip"), 1, 0, 1, 5, 10);
    grid(check("check_4", check_frame, "Alliance Helps", "alliancehelps"), 1, 1, 1, 0, 10);
    grid(check("check_5", check_frame, "Collect Alliance Gifts", "alliancegifts"), 2, 0, 1, 5, 10);
    grid(check("check_6", check_frame, "Heal Troops", "traintroops"), 2, 1, 1, 0, 10);
    const std::string scale = make("scale", check_frame,
                                   {"ttk::scale", "-orient", "horizontal", "-from", "0", "-to", "120", "-length",
                                    "100", "-command", prefix_ + "_scale"});
    grid(scale, 11, 0, 2, 5, 10);
    const int sleep = o.wait > 0 ? o.wait : 0;
    const std::string sleeplable = label("sleeplable", check_frame, SLEEP_TEXT + std::to_string(sleep));
    grid(sleeplable, 12, 0, 2, 5, 10);
    grid(label("labeldisclaimer6", check_frame, "Join Discord for Support."), 13, 0, 2, 5, 0);
    buttons(basic, "button", "button5");

    // Hunt Monsters
    const std::string hunt = widget("darklingsframe");
    const std::string hunt_frame = label_frame("darklingscheck_frame", hunt, "Select Features");
    grid(check("darkling1", hunt_frame, "Hunt Monsters", "barbs"), 0, 0, 1, 5, 10);
    const std::pair<const char*, const char*> kinds[] = {
        {"Grain Blight", "Grain"}, {"Timber Blight", "Lumber"}, {"Herb Blight", "Herb"}};
    const char* const kind_members[] = {"darkling2", "darkling3", "darkling4"};
    const int kind_cells[][2] = {{1, 0}, {1, 1}, {2, 0}};
    for (int i = 0; i < 3; ++i) {
        const std::string path = make(kind_members[i], hunt_frame,
                                      {"ttk::radiobutton", "-text", kinds[i].first, "-variable", var("zombietype"),
                                       "-value", kinds[i].second});
        grid(path, kind_cells[i][0], kind_cells[i][1], 1, 5, 10);
    }
    grid(label("labeldarklings", hunt_frame, "Insert Monster Level to Hunt (Leave at 0 to find highest level)"), 3,
         0, 2, 5, 0);
    const std::string level = make("entrydarklings", hunt_frame,
                                   {"ttk::entry", "-validate", "key", "-validatecommand", prefix_ + "_level %P"});
    grid(level, 4, 0, 2, 5, 0);
    buttons(hunt, "button4", "button8");

    // Gather
    const std::string gather = widget("gatherframe");
    const std::string gather_frame = label_frame("check_frame2", gather, "Select What To Gather");
    grid(check("radio_1", gather_frame, "Gather Food", "breadoption"), 1, 0, 1, 5, 10);
    grid(check("radio_2", gather_frame, "Gather Wood", "woodoption"), 1, 1, 1, 5, 10);
    grid(check("radio_3", gather_frame, "Gather Electricity", "stoneoption"), 2, 0, 1, 5, 10);
    buttons(gather, "button2", "button6");

    // Emulator Settings
    const std::string emu = widget("emulatorframe");
    const std::string emu_frame = label_frame("emulator_frame", emu, "Emulator Options");
    grid(label("labelemuname", emu_frame, "Insert Emulator name"), 0, 0, 2, 5, 0);
    grid(make("entryemulator", emu_frame, {"ttk::entry"}), 1, 0, 2, 5, 0);
    grid(make("deletebutton", emu_frame,
              {"ttk::button", "-text", "Delete Emulator", "-width", "15", "-command", prefix_ + "_delete"}),
         1, 3, 2, 5, 5);
    buttons(emu, "button3", "button7");

    // The stored values; a switch is on only when it holds exactly 1.
    auto load = [&](const char* v, int value) { tk.set_var(var(v), value == 1 ? "1" : "0"); };
    load("barbs", o.darklings);
    load("troops", o.troops);
    load("cityrss", o.cityrss);
    load("collectvip", o.collectvip);
    load("alliancehelps", o.alliancehelps);
    load("alliancegifts", o.alliancegifts);
    load("traintroops", o.traintroops);
    load("breadoption", o.breadoption);
    load("woodoption", o.woodoption);
    load("stoneoption", o.stoneoption);
    load("bountymissions", o.bountymissions);
    for (int i = 0; i < 3; ++i)
        if (o.zombietype == kinds[i].second) tk.call({widget(kind_members[i]), "invoke"});
    tk.call({level, "insert", "0", o.darklingslevel > 0 ? std::to_string(o.darklingslevel) : "0"});
    tk.call({scale, "set", std::to_string(sleep)});
    tk.call({widget("entryemulator"), "insert", "0", name});
    (void)selected_item;
}

void App3::activity(const std::string& msg) {
    if (log_) {
        try {
            log_(msg);
        } catch (...) {
        }
    }
}

void App3::update_label(const std::string& value) {
    const long long minutes = round_half_even(parse_real(value));
    core::say(std::to_string(minutes));
    tk_->call({widget("sleeplable"), "configure", "-text", SLEEP_TEXT + std::to_string(minutes)});
}

void App3::close(const std::string& window) { tk_->try_call({"destroy", window}); }

void App3::save() {
    try {
        auto& tk = *tk_;
        SettingsValues v;
        v.barbs = tk.get_bool_var(var("barbs"));
        v.entrydarklings = tk.call({widget("entrydarklings"), "get"});
        v.alliancehelps = tk.get_bool_var(var("alliancehelps"));
        v.wait = parse_real(tk.call({widget("scale"), "get"}));
        v.breadoption = tk.get_bool_var(var("breadoption"));
        v.woodoption = tk.get_bool_var(var("woodoption"));
        v.stoneoption = tk.get_bool_var(var("stoneoption"));
        v.zombietype = tk.get_var(var("zombietype"));
        v.collectvip = tk.get_bool_var(var("collectvip"));
        v.displayname = tk.call({widget("entryemulator"), "get"});
        v.cityrss = tk.get_bool_var(var("cityrss"));
        v.traintroops = tk.get_bool_var(var("traintroops"));
        v.alliancegifts = tk.get_bool_var(var("alliancegifts"));
        v.troops = tk.get_bool_var(var("troops"));
        v.bountymissions = tk.get_bool_var(var("bountymissions"));
        legacy::save(v, emulatorid_);
    } catch (const std::exception& e) {
        report("Save error: ", e);
    }
}

void App3::deleteemulator(const std::string& emulator, const std::string& window) {
    try {
        legacy::deleteemulator(emulator);
    } catch (const std::exception& e) {
        report("Delete error: ", e);
        return;
    }
    close(window);
}

void App3::opendisc() { open_url(DISCORD_INVITE_URL); }

void App3::opennox() { open_url(NOX_ADB_HELP_URL); }

}  // namespace legacy
