#pragma once
// The settings window of one stored emulator: four tabs of options, a Save
// and a Close button on each, the display name and Delete on the last.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/types.h"
#include "legacy/tk_interp.h"
#include "ui/links.h"

namespace legacy {

// Where the two support buttons lead; the invite is the main window's.
inline constexpr const char* NOX_ADB_HELP_URL = "https://support.bignox.com/";
inline constexpr const char* DISCORD_INVITE_URL = ui::links::COMMUNITY_INVITE;

class App3 : public std::enable_shared_from_this<App3> {
public:
    // Builds the window in the top-level window `parent` for the record whose
    // display name is `selected_item`. Throws when the record cannot be found
    // or read; what was built by then stays in `parent`. `log` receives the
    // window's own lines (its save and delete failures).
    static std::shared_ptr<App3> create(std::shared_ptr<TkInterp> tk, const std::string& parent,
                                        const std::string& selected_item, core::LogFn log = {});
    ~App3();
    App3(const App3&) = delete;
    App3& operator=(const App3&) = delete;

    // Runs once when `parent` is destroyed.
    void set_on_closed(std::function<void()> fn) { on_closed_ = std::move(fn); }

    const std::string& parent() const { return parent_; }
    const std::string& emulatorid() const { return emulatorid_; }
    // The Tk variable behind one of the twelve values ("barbs", "zombietype"...).
    std::string var(const std::string& name) const { return prefix_ + "_" + name; }
    // The path of a widget by its member name ("check_1", "scale", "entryemulator"...).
    std::string widget(const std::string& name) const;

    void activity(const std::string& msg);
    void update_label(const std::string& value);
    void close(const std::string& window);
    // The handler of the four Save buttons: every value into the record.
    void save();
    // The Delete button: the serial out of the run list, its records out of
    // the store, then the window closes.
    void deleteemulator(const std::string& emulator, const std::string& window);

    static void opendisc();
    static void opennox();

private:
    App3(std::shared_ptr<TkInterp> tk, std::string parent, core::LogFn log);
    void build(const std::string& selected_item);
    void setup_widgets(const std::string& selected_item);
    void command(const std::string& suffix, std::function<std::string(const Words&)> fn);
    void report(const std::string& what, const std::exception& e);

    std::shared_ptr<TkInterp> tk_;
    std::string parent_;
    std::string prefix_;
    std::string tabs_;
    std::string emulatorid_;
    core::LogFn log_;
    std::function<void()> on_closed_;
    std::vector<std::string> commands_;
    std::map<std::string, std::string> widgets_;
    bool closed_ = false;
};

}  // namespace legacy
