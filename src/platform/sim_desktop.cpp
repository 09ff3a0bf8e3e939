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

// Queries never fail: a desktop file that cannot be read is an empty desktop,
// said once on standard error so a test author sees why.
DesktopState load_for_query(const fs::path& file) {
    try {
        FileLock lock(file, false);
        return load(file);
    } catch (const std::exception& e) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            std::cerr << "simulated desktop " << file.string() << " unreadable: " << e.what() << "\n";
        return {};
    }
}

// The text a buffer of `buffer_chars` UTF-16 units would receive: at most
// buffer_chars - 1 units, never half a surrogate pair.
std::string cut_utf16(const std::string& text, int buffer_chars) {
    if (buffer_chars <= 0) return {};
    const size_t limit = static_cast<size_t>(buffer_chars - 1);
    size_t units = 0;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + len > text.size()) len = text.size() - i;
        const size_t need = len == 4 ? 2 : 1;
        if (units + need > limit) break;
        units += need;
        i += len;
    }
    return text.substr(0, i);
}

void descendants_of(const DesktopState& state, WindowHandle parent, std::vector<WindowHandle>& out) {
    for (const auto& w : state.windows)
        if (w.parent == parent && w.handle != parent) {
            out.push_back(w.handle);
            descendants_of(state, w.handle, out);
        }
}

// Screen position of a window's outer rectangle.
std::pair<int, int> screen_origin(const DesktopState& state, const Window& w, int depth = 0) {
    if (w.parent == 0 || depth > 64) return {w.x, w.y};
    const Window* p = state.find(w.parent);
    if (!p) return {w.x, w.y};
    const auto [px, py] = screen_origin(state, *p, depth + 1);
    return {px + p->frame.left + w.x, py + p->frame.top + w.y};
}

thread_local DpiContext dpi_context = DPI_CONTEXT_UNAWARE;

}  // namespace

int Window::client_width() const { return std::max(0, width - frame.left - frame.right); }
int Window::client_height() const { return std::max(0, height - frame.top - frame.bottom); }

Window* DesktopState::find(WindowHandle handle) {
    for (auto& w : windows)
        if (w.handle == handle) return &w;
    return nullptr;
}

const Window* DesktopState::find(WindowHandle handle) const {
    for (const auto& w : windows)
        if (w.handle == handle) return &w;
    return nullptr;
}

void DesktopState::settle(double now) {
    for (auto& w : windows) {
        if (w.pending.empty()) continue;
        std::vector<PendingResize> due;
        std::vector<PendingResize> later;
        for (const auto& p : w.pending) (p.at <= now ? due : later).push_back(p);
        w.pending = std::move(later);
        const WindowHandle handle = w.handle;  // apply_size may not move windows, but keep no reference
        for (const auto& p : due) apply_size(handle, p.width, p.height);
    }
}

void DesktopState::apply_size(WindowHandle handle, int width, int height) {
    Window* w = find(handle);
    if (!w) return;
    const int dw = std::max(0, width) - w->width;
    const int dh = std::max(0, height) - w->height;
    w->width = std::max(0, width);
    w->height = std::max(0, height);
    std::vector<WindowHandle> children;
    for (const auto& c : windows)
        if (c.parent == handle && c.handle != handle && c.follow_parent) children.push_back(c.handle);
    for (const auto child : children) {
        const Window* c = find(child);
        apply_size(child, c->width + dw, c->height + dh);
    }
}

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
        descendants_of(state, handle, gone);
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
                descendants_of(state, w.handle, gone);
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

// ---- SimulatedWindowSystem ----

SimulatedWindowSystem::SimulatedWindowSystem(fs::path file) : file_(std::move(file)) {}

std::optional<fs::path> SimulatedWindowSystem::file() const {
    if (file_) return file_;
    const char* name = std::getenv(DESKTOP_ENV);
    if (!name || !*name) return std::nullopt;
    return fs::path(name);
}

DesktopState SimulatedWindowSystem::snapshot() const {
    const auto f = file();
    if (!f) return {};
    return load_for_query(*f);
}

bool SimulatedWindowSystem::change(WindowHandle window,
                                   const std::function<bool(DesktopState&, Window&)>& fn) {
    const auto f = file();
    if (!f) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE_CODE);
        return false;
    }
    bool result = false;
    std::uint32_t error = ERROR_INVALID_WINDOW_HANDLE_CODE;
    try {
        FileLock lock(*f, true);
        auto state = load(*f);
        if (Window* w = state.find(window)) {
            error = 0;
            result = fn(state, *w);
            if (!result) error = last_error();
            store(*f, state);
        }
    } catch (const std::exception&) {
        result = false;
    }
    set_last_error(error);
    return result;
}

bool SimulatedWindowSystem::EnumWindows(const Visit& visit) {
    const auto state = snapshot();
    for (const auto& w : state.windows)
        if (w.parent == 0 && !visit(w.handle)) break;
    set_last_error(0);
    return true;
}

bool SimulatedWindowSystem::EnumChildWindows(WindowHandle parent, const Visit& visit) {
    const auto state = snapshot();
    if (!state.find(parent)) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE_CODE);
        return false;
    }
    std::vector<WindowHandle> all;
    descendants_of(state, parent, all);
    for (const auto h : all)
        if (!visit(h)) break;
    set_last_error(0);
    return true;
}

std::uint32_t SimulatedWindowSystem::GetWindowThreadProcessId(WindowHandle window, std::uint32_t* pid) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE_CODE);
        return 0;
    }
    if (pid) *pid = w->pid;
    return w->tid ? w->tid : w->pid + 1;
}

std::string SimulatedWindowSystem::GetClassNameW(WindowHandle window, int buffer_chars) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE_CODE);
        return {};
    }
    return cut_utf16(w->class_name, buffer_chars);
}

std::string SimulatedWindowSystem::GetWindowTextW(WindowHandle window, int buffer_chars) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE_CODE);
        return {};
    }
    return cut_utf16(w->title, buffer_chars);
}

bool SimulatedWindowSystem::GetClientRect(WindowHandle window, Rect* rect) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE_CODE);
        return false;
    }
    // A minimised window has no client area.
    *rect = w->iconic ? Rect{} : Rect{0, 0, w->client_width(), w->client_height()};
    set_last_error(0);
    return true;
}

bool SimulatedWindowSystem::GetWindowRect(WindowHandle window, Rect* rect) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE_CODE);
        return false;
    }
    const auto [x, y] = screen_origin(state, *w);
    *rect = Rect{x, y, x + w->width, y + w->height};
    set_last_error(0);
    return true;
}

WindowHandle SimulatedWindowSystem::GetAncestor(WindowHandle window, unsigned flags) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    if (!w) return 0;
    if (flags == GA_PARENT_FLAG) return w->parent;
    int depth = 0;
    while (w->parent != 0 && depth++ < 64) {
        const Window* p = state.find(w->parent);
        if (!p) break;
        w = p;
    }
    return w->handle;
}

bool SimulatedWindowSystem::IsWindowVisible(WindowHandle window) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    for (int depth = 0; w && depth < 64; ++depth) {
        if (!w->visible) return false;
        if (w->parent == 0) return true;
        w = state.find(w->parent);
    }
    return false;
}

bool SimulatedWindowSystem::IsIconic(WindowHandle window) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    return w && w->iconic;
}

bool SimulatedWindowSystem::IsZoomed(WindowHandle window) {
    const auto state = snapshot();
    const Window* w = state.find(window);
    return w && w->zoomed;
}

bool SimulatedWindowSystem::ShowWindowAsync(WindowHandle window, int command) {
    return change(window, [command](DesktopState&, Window& w) {
        switch (command) {
            case SW_HIDE_CMD: w.visible = false; break;
            case 1:  // SW_SHOWNORMAL
            case SW_RESTORE_CMD:
                w.visible = true;
                w.iconic = false;
                w.zoomed = false;
                break;
            case SW_MAXIMIZE_CMD:
                w.visible = true;
                w.iconic = false;
                w.zoomed = true;
                break;
            case 2:  // SW_SHOWMINIMIZED
            case SW_MINIMIZE_CMD:
            case 7:  // SW_SHOWMINNOACTIVE
                w.iconic = true;
                break;
            default: w.visible = true; break;
        }
        return true;
    });
}

bool SimulatedWindowSystem::SetWindowPos(WindowHandle window, WindowHandle, int x, int y, int cx, int cy,
                                         unsigned flags) {
    return change(window, [=](DesktopState& state, Window& w) {
        if (w.resize_error) {
            set_last_error(w.resize_error);
            return false;
        }
        if (!(flags & SWP_NOMOVE_FLAG)) {
            w.x = x;
            w.y = y;
        }
        if (!(flags & SWP_NOSIZE_FLAG) && w.resizable) {
            if (w.resize_lag > 0)
                w.pending.push_back({cx, cy, core::clock()->now() + w.resize_lag});
            else
                state.apply_size(w.handle, cx, cy);
        }
        return true;
    });
}

bool SimulatedWindowSystem::PostMessageW(WindowHandle window, unsigned message, std::uintptr_t wparam,
                                         std::intptr_t lparam) {
    return change(window, [=](DesktopState&, Window& w) {
        w.messages.push_back({message, wparam, lparam});
        return true;
    });
}

bool SimulatedWindowSystem::offers_thread_dpi_awareness() { return snapshot().dpi_awareness; }

DpiContext SimulatedWindowSystem::SetThreadDpiAwarenessContext(DpiContext context) {
    const DpiContext previous = dpi_context;
    dpi_context = context;
    return previous;
}

DpiContext SimulatedWindowSystem::thread_dpi_context() { return dpi_context; }

// ---- DesktopRegistry ----

std::optional<std::string> DesktopRegistry::read_string(Hive hive, RegistryView view, const std::string& key,
                                                        const std::string& name) {
    if (auto v = SimulatedRegistry::read_string(hive, view, key, name)) return v;
    const char* file = std::getenv(DESKTOP_ENV);
    if (!file || !*file) return std::nullopt;
    const auto fold = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    for (const auto& r : load_for_query(file).registry)
        if (r.hive == hive && r.view == view && fold(r.key) == fold(key) && fold(r.name) == fold(name))
            return r.value;
    return std::nullopt;
}

}  // namespace platform::sim
