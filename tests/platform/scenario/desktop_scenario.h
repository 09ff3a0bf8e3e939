#pragma once
// One scenario of the desktop services, written once and run against both
// backends: the Win32 services (built with mingw-w64, run under wine) and the
// simulated desktop with the machine's own processes. Player programs of the
// scenario's own (player_layout.h) run in processes of their own, named
// HD-Player.exe and dnplayer.exe; the scenario makes every WindowSystem and
// ProcessSystem call, reads the four registry hive/view pairs, and runs the
// real EmulatorWindows adapter and the real window fit against the players.
//
// Each row is one observation. Where this program relies on a Windows fact, the
// row names it, and both backends must show it; wine's known departures from
// Windows are listed as such, not taken as truths. Rows without a Windows fact
// only have to agree between the backends.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/window_system.h"

namespace scenario {

struct Row {
    std::string call;
    std::string value;
    std::string windows;    // what Windows shows; empty: the backends need only agree
    std::string departure;  // wine's known departure from `windows`, if any
};

class Backend {
public:
    virtual ~Backend() = default;
    // Starts `program` (a copy of the player program under that name) in a
    // folder named `folder` under the scenario's own temporary folder.
    virtual std::uint32_t start_player(const std::string& folder, const std::string& program,
                                       const std::vector<std::string>& args) = 0;
    virtual void set_registry_value(platform::Hive hive, platform::RegistryView view, const std::string& key,
                                    const std::string& name, const std::string& value) = 0;
    virtual platform::Rect screen() = 0;
    virtual platform::Rect work_area() = 0;
    // Ends every player still running.
    virtual void end_players() = 0;
};

std::vector<Row> run_scenario(Backend& backend);

// "call<TAB>value" lines, and back.
std::string rows_text(const std::vector<Row>& rows);
std::map<std::string, std::string> parse_rows(const std::string& text);

}  // namespace scenario
