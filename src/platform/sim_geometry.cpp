// The simulated desktop's geometry: sizes within the screen's limits, docked
// children, minimised and maximised windows, resizes and restores that show late.
#include <algorithm>
#include <utility>

#include "platform/sim_desktop.h"

namespace platform::sim {
namespace {

// Screen position of a window's outer rectangle.
std::pair<int, int> screen_origin(const DesktopState& state, const Window& w, int depth = 0) {
    if (w.parent == 0 || depth > 64) {
        const Rect r = state.window_rect(w);
        return {r.left, r.top};
    }
    const Window* p = state.find(w.parent);
    if (!p) return {w.x, w.y};
    const auto [px, py] = screen_origin(state, *p, depth + 1);
    return {px + p->frame.left + w.x, py + p->frame.top + w.y};
}

// The client size a window's children are laid out in: a minimised window
// keeps the layout it had.
Size layout_size(const DesktopState& state, const Window& w) {
    if (w.parent != 0 || !w.zoomed) return {w.client_width(), w.client_height()};
    const Rect r = state.window_rect(w);
    return {std::max(0, r.right - r.left - w.frame.left - w.frame.right),
            std::max(0, r.bottom - r.top - w.frame.top - w.frame.bottom)};
}

void resize_following_children(DesktopState& state, WindowHandle parent, int dw, int dh) {
    if (dw == 0 && dh == 0) return;
    std::vector<WindowHandle> children;
    for (const auto& c : state.windows)
        if (c.parent == parent && c.handle != parent && c.follow_parent) children.push_back(c.handle);
    for (const auto child : children) {
        const Window* c = state.find(child);
        state.apply_size(child, c->width + dw, c->height + dh);
    }
}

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

std::vector<WindowHandle> DesktopState::descendants(WindowHandle parent) const {
    std::vector<WindowHandle> out;
    for (const auto& w : windows)
        if (w.parent == parent && w.handle != parent) {
            out.push_back(w.handle);
            for (const auto d : descendants(w.handle)) out.push_back(d);
        }
    return out;
}

Rect DesktopState::work_rect() const {
    if (work_area) return *work_area;
    return Rect{0, 0, screen.width, std::max(0, screen.height - TASK_BAR_HEIGHT)};
}

Rect DesktopState::window_rect(const Window& w) const {
    if (w.parent == 0 && w.iconic)
        return Rect{MINIMISED_POSITION, MINIMISED_POSITION, MINIMISED_POSITION + MINIMISED_SIZE.width,
                    MINIMISED_POSITION + MINIMISED_SIZE.height};
    if (w.parent == 0 && w.zoomed) {
        // The borders lie beyond the work area; the caption stays on it.
        const Rect a = work_rect();
        return Rect{a.left - w.frame.left, a.top - w.frame.bottom, a.right + w.frame.right, a.bottom + w.frame.bottom};
    }
    if (w.parent != 0) {
        const auto [x, y] = screen_origin(*this, w);
        return Rect{x, y, x + w.width, y + w.height};
    }
    return Rect{w.x, w.y, w.x + w.width, w.y + w.height};
}

Rect DesktopState::client_rect(const Window& w) const {
    if (w.parent == 0 && w.iconic) return Rect{};
    const Size s = layout_size(*this, w);
    return Rect{0, 0, s.width, s.height};
}

void DesktopState::apply_size(WindowHandle handle, int width, int height) {
    Window* w = find(handle);
    if (!w) return;
    width = std::max(0, width);
    height = std::max(0, height);
    if (w->parent == 0 && w->framed()) {
        const int border = w->frame.left + w->frame.right;
        width = std::clamp(width, MINIMUM_TRACK_SIZE.width, std::max(MINIMUM_TRACK_SIZE.width, screen.width + border));
        height =
            std::clamp(height, MINIMUM_TRACK_SIZE.height, std::max(MINIMUM_TRACK_SIZE.height, screen.height + border));
    }
    const Size before = layout_size(*this, *w);
    w->width = width;
    w->height = height;
    const Size after = layout_size(*this, *w);
    resize_following_children(*this, handle, after.width - before.width, after.height - before.height);
}

void DesktopState::show(WindowHandle handle, int command, double now) {
    Window* w = find(handle);
    if (!w) return;
    if (command == SW_RESTORE_CMD && w->iconic && w->restore_lag > 0) {
        if (w->restore_at < 0) w->restore_at = now + w->restore_lag;
        return;
    }
    const Size before = layout_size(*this, *w);
    switch (command) {
        case SW_HIDE_CMD: w->visible = false; break;
        case 1:  // SW_SHOWNORMAL
        case SW_RESTORE_CMD:
            w->visible = true;
            w->iconic = false;
            w->zoomed = false;
            w->restore_at = -1;
            break;
        case SW_MAXIMIZE_CMD:
            w->visible = true;
            w->iconic = false;
            w->zoomed = true;
            break;
        case 2:  // SW_SHOWMINIMIZED
        case SW_MINIMIZE_CMD:
        case 7:  // SW_SHOWMINNOACTIVE
            w->iconic = true;
            break;
        default: w->visible = true; break;
    }
    const Size after = layout_size(*this, *w);
    resize_following_children(*this, handle, after.width - before.width, after.height - before.height);
}

void DesktopState::settle(double now) {
    std::vector<WindowHandle> restoring;
    for (auto& w : windows) {
        if (w.restore_at >= 0 && w.restore_at <= now) restoring.push_back(w.handle);
        if (w.pending.empty()) continue;
        std::vector<PendingResize> due;
        std::vector<PendingResize> later;
        for (const auto& p : w.pending) (p.at <= now ? due : later).push_back(p);
        w.pending = std::move(later);
        const WindowHandle handle = w.handle;  // apply_size may not move windows, but keep no reference
        for (const auto& p : due) apply_size(handle, p.width, p.height);
    }
    for (const auto handle : restoring) {
        // The restore that was held back happens now.
        const double lag = std::exchange(find(handle)->restore_lag, 0.0);
        show(handle, SW_RESTORE_CMD, now);
        find(handle)->restore_lag = lag;
    }
}

}  // namespace platform::sim
