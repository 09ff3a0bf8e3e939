#include "emulators/window_search.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <sstream>
#include <tuple>

#include "core/text.h"
#include "core/errors.h"
#include "core/program.h"
#include "device/adb_command.h"
#include "device/bluestacks_ports.h"
#include "emulators/ldplayer_console.h"

namespace emulators {
namespace {

constexpr double NETSTAT_TIMEOUT = 10.0;
constexpr double CONSOLE_TIMEOUT = 5.0;
const char* const BOOT_ID_COMMAND = "shell cat /proc/sys/kernel/random/boot_id";

bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}



// The console's output as text; a non-zero exit status is a failure.
std::string run_console(const std::string& console, const std::vector<std::string>& args) {
    core::RunOptions options;
    options.timeout = CONSOLE_TIMEOUT;
    options.check = true;
    return decode_console_text(core::run_program(path_from_text(console), args, options).out);
}

std::optional<std::string> device_boot_id(const std::string& serial) {
    try {
        return extract_boot_id(device::emulator_adb(serial, {"shell", "cat", "/proc/sys/kernel/random/boot_id"}));
    } catch (const core::Error&) {
        return std::nullopt;
    }
}

// Binds the console's instance rows to the listener pids, or to the device's boot
// id; adds each bound row's player pid and maps its top-level window to its
// render window. Any console failure ends the pass with what it bound so far.
void bind_ldplayer_rows(const std::string& serial, const std::string& console, std::set<std::uint32_t>& pids,
                        std::map<WindowHandle, WindowHandle>& bound_render) {
    std::string listing;
    try {
        listing = run_console(console, {"list2"});
    } catch (const core::OsError&) {
        return;
    } catch (const core::ExternalProgramError&) {
        return;
    }
    const auto boot_id = device_boot_id(serial);
    std::stringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const auto f = split_list2_fields(line);
        if (f.size() < 7) continue;
        const auto top = parse_console_int(f[2]);
        const auto render = parse_console_int(f[3]);
        const auto player = parse_console_int(f[5]);
        const auto vm = parse_console_int(f[6]);
        if (!top || !render || !player || !vm) continue;
        if (*top == 0 || *render == 0) continue;
        const auto holds = [&pids](long long id) {
            return id >= 0 && id <= 0xFFFFFFFFLL && pids.count(static_cast<std::uint32_t>(id)) > 0;
        };
        bool matched = holds(*player) || holds(*vm);
        const std::string index = core::trimmed(f[0]);
        if (!matched && boot_id && all_digits(index) && core::trimmed(f[4]) == "1") {
            try {
                const auto out = run_console(console, {"adb", "--index", index, "--command", BOOT_ID_COMMAND});
                matched = core::lowered(out).find(*boot_id) != std::string::npos;
            } catch (const core::OsError&) {
            } catch (const core::ExternalProgramError&) {
            }
        }
        if (!matched) continue;
        if (*player >= 0 && *player <= 0xFFFFFFFFLL) pids.insert(static_cast<std::uint32_t>(*player));
        bound_render[static_cast<WindowHandle>(*top)] = static_cast<WindowHandle>(*render);
    }
}

std::string pid_list(const std::set<std::uint32_t>& pids) {
    std::string text = "[";
    for (const auto pid : pids) text += (text.size() > 1 ? ", " : "") + std::to_string(pid);
    return text + "]";
}

}  // namespace

std::set<std::uint32_t> parse_netstat_listeners(const std::string& output, int port) {
    std::set<std::uint32_t> pids;
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const std::string wanted = std::to_string(port);
    for (const auto& line : QString::fromStdString(output).split(QLatin1Char('\n'))) {
        // The state's wording (LISTENING, ABHÖREN, EN ESCUCHA) is not read, nor
        // how many words it has: the pid is the last field.
        const auto fields = line.split(blanks, Qt::SkipEmptyParts);
        if (fields.size() < 5) continue;
        if (fields[0].toUpper() != QLatin1String("TCP")) continue;
        const auto& local = fields[1];
        if (local.mid(local.lastIndexOf(QLatin1Char(':')) + 1).toStdString() != wanted) continue;
        if (!fields[2].endsWith(QLatin1String(":0"))) continue;
        std::string pid_text = fields.back().toStdString();
        if (!all_digits(pid_text)) continue;
        pid_text.erase(0, std::min(pid_text.find_first_not_of('0'), pid_text.size()));
        if (pid_text.empty() || pid_text.size() > 10) continue;  // 0, or more than a 32-bit pid
        const unsigned long long pid = std::stoull(pid_text);
        if (pid > 0 && pid <= 0xFFFFFFFFULL) pids.insert(static_cast<std::uint32_t>(pid));
    }
    return pids;
}

std::optional<std::string> extract_boot_id(const std::string& text) {
    static const QRegularExpression uuid(
        QStringLiteral("\\b[0-9a-fA-F]{8}(?:-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    const auto m = uuid.match(QString::fromStdString(text));
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(0).toLower().toStdString();
}

int render_window_rank(const std::string& lower_class, WindowHandle window, std::optional<WindowHandle> bound_render) {
    if (lower_class == "bluestacksapp" || lower_class == "renderwindow") return 3;
    if (lower_class == "plrnativeinputwindowclass") return 2;
    if (bound_render && window == *bound_render) return 1;
    return 0;
}

std::set<std::uint32_t> emulator_listener_pids(const std::string& serial) {
    const auto port = device::local_adb_port(serial);
    if (!port) throw core::RuntimeError("Cannot map ADB serial " + serial + " to a local emulator window");
    core::RunOptions options;
    options.timeout = NETSTAT_TIMEOUT;
    options.check = true;
    const auto result = core::run_program("netstat.exe", {"-ano", "-p", "tcp"}, options);
    auto pids = parse_netstat_listeners(decode_console_text(result.out), *port);
    if (pids.empty())
        throw core::RuntimeError("No Windows process owns the ADB listener on port " + std::to_string(*port));
    return pids;
}

EmulatorWindowPair find_emulator_window(const std::string& serial, EmulatorWindows& windows) {
    std::set<std::uint32_t> pids;
    try {
        pids = emulator_listener_pids(serial);
    } catch (const core::Error&) {
        pids.clear();
    }
    std::map<WindowHandle, WindowHandle> bound_render;
    if (const auto console = find_ldconsole()) bind_ldplayer_rows(serial, *console, pids, bound_render);

    std::vector<EmulatorWindowPair> candidates;
    std::vector<std::string> observed;
    for (const auto top : windows.windows()) {
        if (!pids.count(windows.pid(top)) || !windows.api().IsWindowVisible(top)) continue;
        std::optional<WindowHandle> bound;
        if (const auto it = bound_render.find(top); it != bound_render.end()) bound = it->second;
        // (rank, client area, handle): the greatest is the best.
        std::optional<std::tuple<int, long long, WindowHandle>> best;
        for (const auto child : windows.windows(top)) {
            const auto label = windows.label(child);
            observed.push_back(label.class_name + "/" + label.title);
            const int rank = render_window_rank(label.class_name, child, bound);
            if (rank == 0) continue;
            const auto size = windows.size(child);
            if (size.width <= 0 || size.height <= 0) continue;
            const auto entry = std::make_tuple(rank, static_cast<long long>(size.width) * size.height, child);
            if (!best || entry > *best) best = entry;
        }
        if (best) candidates.push_back({top, std::get<2>(*best)});
    }
    if (candidates.size() == 1) return candidates.front();

    std::string seen;
    for (const auto& o : observed) seen += (seen.empty() ? "" : ", ") + o;
    throw core::RuntimeError("Could not uniquely identify the emulator render window for " + serial + " (matched " +
                             std::to_string(candidates.size()) + " windows; processes " + pid_list(pids) +
                             "; child windows: " + (observed.empty() ? "none" : seen) +
                             "). Keep the emulator open in windowed mode and try again.");
}

}  // namespace emulators
