#include "platform/sim_desktop.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/clock.h"
#include "platform/linux_processes.h"
#include "platform/system_error.h"

namespace platform::sim {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// flock on "<file>.lock": shared for reads, exclusive for changes. The desktop
// file itself is replaced by rename, so it cannot carry the lock.
class FileLock {
public:
    FileLock(const fs::path& file, bool exclusive) {
        const auto name = file.string() + ".lock";
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

template <typename T>
T get_or(const json& j, const char* key, T fallback) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return fallback;
    return it->get<T>();
}

Window window_from_json(const json& j) {
    Window w;
    w.handle = get_or<WindowHandle>(j, "handle", 0);
    w.parent = get_or<WindowHandle>(j, "parent", 0);
    w.pid = get_or<std::uint32_t>(j, "pid", 0);
    w.tid = get_or<std::uint32_t>(j, "tid", 0);
    w.class_name = get_or<std::string>(j, "class", "");
    w.title = get_or<std::string>(j, "title", "");
    w.visible = get_or<bool>(j, "visible", true);
    w.iconic = get_or<bool>(j, "iconic", false);
    w.zoomed = get_or<bool>(j, "zoomed", false);
    w.x = get_or<int>(j, "x", 0);
    w.y = get_or<int>(j, "y", 0);
    w.width = get_or<int>(j, "width", 0);
    w.height = get_or<int>(j, "height", 0);
    if (const auto it = j.find("frame"); it != j.end() && it->is_array() && it->size() == 4)
        w.frame = Frame{(*it)[0].get<int>(), (*it)[1].get<int>(), (*it)[2].get<int>(), (*it)[3].get<int>()};
    w.follow_parent = get_or<bool>(j, "follow_parent", true);
    w.resizable = get_or<bool>(j, "resizable", true);
    w.resize_lag = get_or<double>(j, "resize_lag", 0);
    if (const auto it = j.find("pending"); it != j.end() && it->is_array())
        for (const auto& p : *it)
            w.pending.push_back({get_or<int>(p, "width", 0), get_or<int>(p, "height", 0), get_or<double>(p, "at", 0)});
    w.resize_error = get_or<std::uint32_t>(j, "resize_error", 0);
    w.restore_lag = get_or<double>(j, "restore_lag", 0);
    w.restore_at = get_or<double>(j, "restore_at", -1);
    w.while_pid_runs = get_or<bool>(j, "while_pid_runs", false);
    if (const auto it = j.find("messages"); it != j.end() && it->is_array())
        for (const auto& m : *it)
            if (m.is_array() && m.size() == 3)
                w.messages.push_back(
                    {m[0].get<unsigned>(), m[1].get<std::uintptr_t>(), m[2].get<std::intptr_t>()});
    return w;
}

json window_to_json(const Window& w) {
    json j = json::object();
    j["handle"] = w.handle;
    j["parent"] = w.parent;
    j["pid"] = w.pid;
    if (w.tid) j["tid"] = w.tid;
    j["class"] = w.class_name;
    j["title"] = w.title;
    j["visible"] = w.visible;
    j["iconic"] = w.iconic;
    j["zoomed"] = w.zoomed;
    j["x"] = w.x;
    j["y"] = w.y;
    j["width"] = w.width;
    j["height"] = w.height;
    j["frame"] = json::array({w.frame.left, w.frame.top, w.frame.right, w.frame.bottom});
    j["follow_parent"] = w.follow_parent;
    j["resizable"] = w.resizable;
    j["resize_lag"] = w.resize_lag;
    json pending = json::array();
    for (const auto& p : w.pending) pending.push_back({{"width", p.width}, {"height", p.height}, {"at", p.at}});
    j["pending"] = pending;
    j["resize_error"] = w.resize_error;
    j["restore_lag"] = w.restore_lag;
    j["restore_at"] = w.restore_at;
    j["while_pid_runs"] = w.while_pid_runs;
    json messages = json::array();
    for (const auto& m : w.messages) messages.push_back(json::array({m.message, m.wparam, m.lparam}));
    j["messages"] = messages;
    return j;
}

const char* hive_name(Hive h) { return h == Hive::LocalMachine ? "HKLM" : "HKCU"; }

DesktopState parse(const std::string& text) {
    DesktopState state;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return state;
    const json doc = json::parse(text);
    if (!doc.is_object()) throw std::runtime_error("the simulated desktop is not a JSON object");
    state.next_handle = get_or<WindowHandle>(doc, "next_handle", state.next_handle);
    state.dpi_awareness = get_or<bool>(doc, "dpi_awareness", true);
    state.dpi_refused = get_or<bool>(doc, "dpi_refused", false);
    if (const auto it = doc.find("screen"); it != doc.end() && it->is_array() && it->size() == 2)
        state.screen = Size{(*it)[0].get<int>(), (*it)[1].get<int>()};
    if (const auto it = doc.find("work_area"); it != doc.end() && it->is_array() && it->size() == 4)
        state.work_area = Rect{(*it)[0].get<int>(), (*it)[1].get<int>(), (*it)[2].get<int>(), (*it)[3].get<int>()};
    if (const auto it = doc.find("windows"); it != doc.end() && it->is_array())
        for (const auto& w : *it) state.windows.push_back(window_from_json(w));
    if (const auto it = doc.find("registry"); it != doc.end() && it->is_array())
        for (const auto& r : *it) {
            RegistryValue v;
            const auto hive = get_or<std::string>(r, "hive", "HKLM");
            v.hive = hive == "HKCU" || hive == "HKEY_CURRENT_USER" ? Hive::CurrentUser : Hive::LocalMachine;
            v.view = get_or<int>(r, "view", 64) == 32 ? RegistryView::Bits32 : RegistryView::Bits64;
            v.key = get_or<std::string>(r, "key", "");
            v.name = get_or<std::string>(r, "name", "");
            v.value = get_or<std::string>(r, "value", "");
            state.registry.push_back(v);
        }
    for (const auto& w : state.windows) state.next_handle = std::max(state.next_handle, w.handle + 2);
    return state;
}

std::string serialise(const DesktopState& state) {
    json doc = json::object();
    doc["next_handle"] = state.next_handle;
    doc["dpi_awareness"] = state.dpi_awareness;
    doc["dpi_refused"] = state.dpi_refused;
    doc["screen"] = json::array({state.screen.width, state.screen.height});
    if (state.work_area)
        doc["work_area"] =
            json::array({state.work_area->left, state.work_area->top, state.work_area->right, state.work_area->bottom});
    json windows = json::array();
    for (const auto& w : state.windows) windows.push_back(window_to_json(w));
    doc["windows"] = windows;
    json registry = json::array();
    for (const auto& r : state.registry)
        registry.push_back({{"hive", hive_name(r.hive)},
                            {"view", r.view == RegistryView::Bits32 ? 32 : 64},
                            {"key", r.key},
                            {"name", r.name},
                            {"value", r.value}});
    doc["registry"] = registry;
    return doc.dump(1) + "\n";
}

// Drops the windows of ended processes and windows whose parent is gone.
void prune(DesktopState& state) {
    std::map<WindowHandle, const Window*> by_handle;
    for (const auto& w : state.windows) by_handle[w.handle] = &w;
    std::map<WindowHandle, bool> alive;
    std::function<bool(const Window&, int)> is_alive = [&](const Window& w, int depth) -> bool {
        if (const auto it = alive.find(w.handle); it != alive.end()) return it->second;
        bool ok = depth < 64 && (!w.while_pid_runs || linux_process_running(w.pid));
        if (ok && w.parent != 0) {
            const auto p = by_handle.find(w.parent);
            ok = p != by_handle.end() && is_alive(*p->second, depth + 1);
        }
        alive[w.handle] = ok;
        return ok;
    };
    std::vector<Window> kept;
    for (const auto& w : state.windows)
        if (is_alive(w, 0)) kept.push_back(w);
    state.windows = std::move(kept);
}

DesktopState load(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto state = parse(text);
    prune(state);
    state.settle(core::clock()->now());
    return state;
}

void store(const fs::path& file, const DesktopState& state) {
    std::ostringstream tmp_name;
    tmp_name << file.string() << ".tmp." << ::getpid() << "." << std::this_thread::get_id();
    const fs::path tmp = tmp_name.str();
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << serialise(state);
        if (!out) throw std::runtime_error("cannot write the simulated desktop " + tmp.string());
    }
    fs::rename(tmp, file);
}

}  // namespace

// ---- Desktop ----

Desktop::Desktop(fs::path file) : file_(std::move(file)) {}

Desktop Desktop::from_environment() {
    const char* name = std::getenv(DESKTOP_ENV);
    if (!name || !*name) throw std::runtime_error(std::string(DESKTOP_ENV) + " is not set");
    return Desktop(name);
}

DesktopState Desktop::read() const {
    FileLock lock(file_, false);
    return load(file_);
}

void Desktop::modify(const std::function<void(DesktopState&)>& change) {
    FileLock lock(file_, true);
    auto state = load(file_);
    change(state);
    store(file_, state);
}

void Desktop::write(const DesktopState& state) {
    FileLock lock(file_, true);
    store(file_, state);
}

WindowHandle Desktop::add_window(Window window) {
    if (window.pid == 0) {
        window.pid = static_cast<std::uint32_t>(::getpid());
        window.while_pid_runs = true;
    }
    modify([&](DesktopState& state) {
        if (window.handle == 0) {
            window.handle = state.next_handle;
        } else if (state.find(window.handle)) {
            throw std::runtime_error("the simulated desktop already has window " + std::to_string(window.handle));
        }
        state.next_handle = std::max(state.next_handle, window.handle + 2);
        state.windows.push_back(window);
    });
    return window.handle;
}

bool Desktop::update_window(WindowHandle handle, const std::function<void(Window&)>& change) {
    bool found = false;
    modify([&](DesktopState& state) {
        if (Window* w = state.find(handle)) {
            found = true;
            change(*w);
        }
    });
    return found;
}

void Desktop::remove_window(WindowHandle handle) {
    modify([&](DesktopState& state) {
        std::vector<WindowHandle> gone{handle};
        for (const auto d : state.descendants(handle)) gone.push_back(d);
        const std::set<WindowHandle> drop(gone.begin(), gone.end());
        std::erase_if(state.windows, [&](const Window& w) { return drop.count(w.handle) > 0; });
    });
}

void Desktop::remove_windows_of(std::uint32_t pid) {
    modify([&](DesktopState& state) {
        std::vector<WindowHandle> gone;
        for (const auto& w : state.windows)
            if (w.pid == pid) {
                gone.push_back(w.handle);
                for (const auto d : state.descendants(w.handle)) gone.push_back(d);
            }
        const std::set<WindowHandle> drop(gone.begin(), gone.end());
        std::erase_if(state.windows, [&](const Window& w) { return drop.count(w.handle) > 0; });
    });
}

std::optional<Window> Desktop::window(WindowHandle handle) const {
    const auto state = read();
    if (const Window* w = state.find(handle)) return *w;
    return std::nullopt;
}

std::vector<PostedMessage> Desktop::take_messages(WindowHandle handle) {
    std::vector<PostedMessage> taken;
    modify([&](DesktopState& state) {
        if (Window* w = state.find(handle)) taken.swap(w->messages);
    });
    return taken;
}

}  // namespace platform::sim
