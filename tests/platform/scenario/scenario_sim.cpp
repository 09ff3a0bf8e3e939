// The scenario against the simulated desktop and the machine's own processes,
// and the comparison with what the Win32 build saw under wine:
//
//   desktop_scenario [--wine-table FILE]
//
// With a table it takes the screen of the machine that made it, runs the
// scenario, prints both in one table and fails where they part: a backend
// that misses a Windows fact (save wine's known departures), or two backends
// that disagree where no fact is stated. Without one it checks the facts alone.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/linux_processes.h"
#include "platform/sim_desktop.h"
#include "scenario/desktop_scenario.h"

// Each player gets this environment as it stands when it is spawned, so the desktop variable has
// to be set before the first start_player. SimBackend's constructor sees to that.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace platform;

// Turns "left,top WIDTHxHEIGHT" into edges: "10,20 100x50" gives left 10, top 20, right 110,
// bottom 70. Text that does not yield all four numbers gives nullopt, and the caller then keeps
// the desktop's own default.
std::optional<Rect> parse_rect(const std::string& text) {
    int l = 0, t = 0, w = 0, h = 0;
    if (std::sscanf(text.c_str(), "%d,%d %dx%d", &l, &t, &w, &h) != 4) return std::nullopt;
    return Rect{l, t, l + w, t + h};
}

// Owns one temporary folder with the desktop file and the player copies. The folder's name carries
// this process's pid, so runs side by side do not share a desktop. dir_ must stay declared before
// desktop_, whose path is built from it.
class SimBackend : public scenario::Backend {
public:
    SimBackend(const fs::path& player, std::optional<Rect> screen, std::optional<Rect> work_area)
        : player_(player),
          dir_(fs::temp_directory_path() / ("veradin-scenario-" + std::to_string(::getpid()))),
          desktop_(dir_ / "desktop.json") {
        fs::create_directories(dir_);
        sim::DesktopState state;
        // The simulated screen has only a size and starts at 0,0, so the corner read from the
        // table is dropped here.
        if (screen) state.screen = {screen->right - screen->left, screen->bottom - screen->top};
        state.work_area = work_area;
        desktop_.write(state);
        ::setenv(sim::DESKTOP_ENV, desktop_.file().c_str(), 1);
    }
    ~SimBackend() override {
        // The players go first: they run from copies inside the folder and read the desktop file
        // there. Removal takes an error code because an exception leaving a destructor would end
        // the program.
        end_players();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::uint32_t start_player(const std::string& folder, const std::string& program,
                               const std::vector<std::string>& args) override {
        // Each player gets its own copy under the asked name, so its executable path shows the
        // folder and program name the scenario chose. Two folders can hold the same program name.
        const fs::path copy = dir_ / folder / program;
        fs::create_directories(copy.parent_path());
        fs::copy_file(player_, copy, fs::copy_options::overwrite_existing);
        std::vector<std::string> argv_text{copy.string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        // These pointers aim into the strings of argv_text, so that vector must be complete before
        // this loop and stay alive until the spawn returns. The closing null marks the end of the
        // arguments.
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // A failed spawn answers 0 and records nothing, so end_players never signals a process
        // that was not started.
        if (::posix_spawn(&pid, copy.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 0;
        players_.push_back(pid);
        return static_cast<std::uint32_t>(pid);
    }

    void set_registry_value(Hive hive, RegistryView view, const std::string& key, const std::string& name,
                            const std::string& value) override {
        // With a registry of another kind in place the value is dropped silently, and no real
        // registry is written.
        if (auto* simulated = dynamic_cast<SimulatedRegistry*>(registry().get()))
            simulated->set(hive, view, key, name, value);
    }

    Rect screen() override {
        const auto s = desktop_.read().screen;
        return Rect{0, 0, s.width, s.height};
    }
    Rect work_area() override { return desktop_.read().work_rect(); }

    void end_players() override {
        // Nothing waits for the players here: main ignores SIGCHLD, so the kernel reaps them.
        // Clearing the list keeps the destructor's second call from signalling the same pids
        // again.
        for (const pid_t pid : players_) ::kill(pid, SIGKILL);
        players_.clear();
    }

private:
    fs::path player_;
    fs::path dir_;
    sim::Desktop desktop_;
    std::vector<pid_t> players_;
};

// A file that cannot be opened reads as empty text, with no error raised here.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string cell(const std::string& text, size_t width) {
    // Widths count characters, not bytes.
    size_t chars = 0;
    // In UTF-8 the bytes after a character's first all have the form 10xxxxxx, so skipping them
    // counts characters: a two-byte letter adds 1. Text wider than the column is returned whole.
    for (const unsigned char c : text) chars += (c & 0xC0) != 0x80;
    return text + std::string(chars < width ? width - chars : 0, ' ');
}

// Prints one table of both backends; answers whether they hold.
bool compare(const std::vector<scenario::Row>& sim, const std::optional<std::map<std::string, std::string>>& wine) {
    bool ok = true;
    size_t call_width = 4;
    size_t value_width = 10;
    for (const auto& r : sim) {
        call_width = std::max(call_width, r.call.size());
        value_width = std::max({value_width, r.value.size(), r.windows.size()});
    }
    // Past 44 a long value pushes its own row out of line instead of widening the whole table.
    value_width = std::min<size_t>(value_width, 44);
    std::cout << cell("call", call_width) << " | " << cell("Windows", value_width) << " | "
              << cell("simulation", value_width) << " | " << cell(wine ? "wine" : "(no wine table)", value_width)
              << " | verdict\n";
    std::cout << std::string(call_width + 3 * value_width + 20, '-') << "\n";
    for (const auto& r : sim) {
        std::string verdict = "ok";
        // A row without a Windows fact cannot fail on the simulation alone; it is judged further
        // down, against wine.
        const bool sim_holds = r.windows.empty() || r.value == r.windows;
        std::optional<std::string> other;
        if (wine) {
            if (const auto it = wine->find(r.call); it != wine->end()) other = it->second;
        }
        // The first match wins, so a simulation fault hides what wine did in that row. With
        // Windows "1", simulation "1" and wine "0", the row fails unless it names a departure, in
        // which case it is only reported.
        if (!sim_holds) {
            verdict = "FAIL: the simulation is not Windows";
        } else if (wine && !other) {
            verdict = "FAIL: wine has no such row";
        } else if (other && !r.windows.empty() && *other != r.windows) {
            verdict = r.departure.empty() ? "FAIL: not as on Windows under wine (the Win32 build, or wine)"
                                        : "wine departs: " + r.departure;
        } else if (other && r.windows.empty() && *other != r.value) {
            verdict = "FAIL: the backends disagree";
        } else if (other && !r.departure.empty()) {
            verdict = "ok (wine no longer departs)";
        }
        // The result hangs on the verdict's first four letters, so a new failing verdict has to
        // begin with FAIL.
        if (verdict.rfind("FAIL", 0) == 0) ok = false;
        std::cout << cell(r.call, call_width) << " | " << cell(r.windows.empty() ? "(agree)" : r.windows, value_width)
                  << " | " << cell(r.value, value_width) << " | " << cell(other.value_or(""), value_width) << " | "
                  << verdict << "\n";
    }
    return ok;
}

}  // namespace

// Exits with 0 when the rows hold, 1 when one fails or the table is empty, and 2 on wrong usage.
// Options come in pairs, so an even argc means one lacks its value.
int main(int argc, char** argv) {
    ::signal(SIGCHLD, SIG_IGN);  // an ended player leaves no zombie: its pid is gone, as on Windows
    std::optional<std::map<std::string, std::string>> wine;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--wine-table") wine = scenario::parse_rows(read_text(argv[i + 1]));
    if (argc % 2 == 0) {
        std::cerr << "usage: desktop_scenario [--wine-table FILE]\n";
        return 2;
    }
    std::optional<Rect> screen;
    std::optional<Rect> work_area;
    if (wine) {
        // An entry that is missing or does not parse leaves the value unset, and the desktop falls
        // back to its default.
        if (const auto it = wine->find("#screen"); it != wine->end()) screen = parse_rect(it->second);
        if (const auto it = wine->find("#work area"); it != wine->end()) work_area = parse_rect(it->second);
        if (wine->empty()) {
            std::cerr << "the wine table is empty: the Win32 scenario did not run\n";
            return 1;
        }
    }
    // The player is looked for beside the running program itself, whatever the working directory
    // is.
    const fs::path player = fs::read_symlink("/proc/self/exe").parent_path() / "scenario_player";
    std::vector<scenario::Row> rows;
    {
        // The inner block ends the players and removes their folder before the table is printed.
        SimBackend backend(player, screen, work_area);
        rows = scenario::run_scenario(backend);
    }
    // The lookup cannot throw: screen is set only when the table has this entry.
    if (screen) std::cout << "screen of the machine under wine: " << wine->at("#screen") << "\n";
    return compare(rows, wine) ? 0 : 1;
}
