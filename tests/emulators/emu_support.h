#pragma once
// Shared pieces of the emulator-management tests: a program clock that moves
// only when the program sleeps, a simulated desktop of the test's own, a window
// system that counts calls, and a folder of fake programs first on PATH.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/sim_desktop.h"
#include "support/testsupport.h"

namespace emutest {

namespace fs = std::filesystem;

class StepClock : public core::Clock {
public:
    double now() override { return t_; }
    void sleep(double seconds) override {
        sleeps.push_back(seconds);
        t_ += seconds;
    }
    std::vector<double> sleeps;

private:
    double t_ = 1000;
};

// Counts the calls that change windows, passing everything on.
class CountingWindows : public platform::WindowSystem {
public:
    explicit CountingWindows(std::shared_ptr<platform::WindowSystem> inner) : inner_(std::move(inner)) {}
    std::vector<int> show_commands;
    std::vector<std::pair<int, int>> resizes;
    std::vector<unsigned> resize_flags;
    int dpi_sets = 0;

    bool EnumWindows(const Visit& v) override { return inner_->EnumWindows(v); }
    bool EnumChildWindows(platform::WindowHandle p, const Visit& v) override { return inner_->EnumChildWindows(p, v); }
    std::uint32_t GetWindowThreadProcessId(platform::WindowHandle w, std::uint32_t* pid) override {
        return inner_->GetWindowThreadProcessId(w, pid);
    }
    std::string GetClassNameW(platform::WindowHandle w, int n) override { return inner_->GetClassNameW(w, n); }
    std::string GetWindowTextW(platform::WindowHandle w, int n) override { return inner_->GetWindowTextW(w, n); }
    bool GetClientRect(platform::WindowHandle w, platform::Rect* r) override { return inner_->GetClientRect(w, r); }
    bool GetWindowRect(platform::WindowHandle w, platform::Rect* r) override { return inner_->GetWindowRect(w, r); }
    platform::WindowHandle GetAncestor(platform::WindowHandle w, unsigned f) override {
        return inner_->GetAncestor(w, f);
    }
    bool IsWindowVisible(platform::WindowHandle w) override { return inner_->IsWindowVisible(w); }
    bool IsIconic(platform::WindowHandle w) override { return inner_->IsIconic(w); }
    bool IsZoomed(platform::WindowHandle w) override { return inner_->IsZoomed(w); }
    bool ShowWindowAsync(platform::WindowHandle w, int c) override {
        show_commands.push_back(c);
        return inner_->ShowWindowAsync(w, c);
    }
    bool SetWindowPos(platform::WindowHandle w, platform::WindowHandle a, int x, int y, int cx, int cy,
                      unsigned f) override {
        resizes.emplace_back(cx, cy);
        resize_flags.push_back(f);
        return inner_->SetWindowPos(w, a, x, y, cx, cy, f);
    }
    bool PostMessageW(platform::WindowHandle w, unsigned m, std::uintptr_t wp, std::intptr_t lp) override {
        return inner_->PostMessageW(w, m, wp, lp);
    }
    bool offers_thread_dpi_awareness() override { return inner_->offers_thread_dpi_awareness(); }
    platform::DpiContext SetThreadDpiAwarenessContext(platform::DpiContext c) override {
        ++dpi_sets;
        return inner_->SetThreadDpiAwarenessContext(c);
    }

private:
    std::shared_ptr<platform::WindowSystem> inner_;
};

// A desktop file of the test's own, installed as the process's window system
// (through a CountingWindows) and named by VERADIN_SIM_DESKTOP; a step clock.
class SimDesktopFixture {
public:
    SimDesktopFixture()
        : desktop(dir / "desktop.json"),
          env_(platform::sim::DESKTOP_ENV, (dir / "desktop.json").string()),
          clock(std::make_shared<StepClock>()),
          scoped_clock_(clock),
          counting(std::make_shared<CountingWindows>(
              std::make_shared<platform::sim::SimulatedWindowSystem>(dir / "desktop.json"))) {
        platform::set_window_system(counting);
    }
    ~SimDesktopFixture() { platform::set_window_system(nullptr); }

    // A visible top-level window of process `pid` with an 8/31/8/8 frame.
    platform::WindowHandle top(std::uint32_t pid, int width, int height, const std::string& cls = "PlayerFrame",
                               const std::string& title = "Player") {
        platform::sim::Window w;
        w.pid = pid;
        w.class_name = cls;
        w.title = title;
        w.width = width;
        w.height = height;
        w.frame = {8, 31, 8, 8};
        return desktop.add_window(w);
    }
    platform::WindowHandle child(platform::WindowHandle parent, const std::string& cls, int width, int height,
                                 const std::string& title = "") {
        platform::sim::Window w;
        w.pid = desktop.window(parent)->pid;
        w.parent = parent;
        w.class_name = cls;
        w.title = title;
        w.width = width;
        w.height = height;
        return desktop.add_window(w);
    }

    testsupport::TempDir dir;
    platform::sim::Desktop desktop;

private:
    testsupport::ScopedEnv env_;

public:
    std::shared_ptr<StepClock> clock;

private:
    core::ScopedClock scoped_clock_;

public:
    std::shared_ptr<CountingWindows> counting;
};

// A folder of fake programs put first on PATH for the test's lifetime.
class FakePrograms {
public:
    FakePrograms()
        : path_env_("PATH", (dir.path() / "bin").string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")) {
        fs::create_directories(dir.path() / "bin");
    }
    // An executable shell script bin/NAME; returns its path.
    fs::path add(const std::string& name, const std::string& body) {
        const auto p = dir.path() / "bin" / name;
        testsupport::write_script(p, body);
        return p;
    }
    // A script at any path (for consoles looked for at fixed places).
    fs::path add_at(const fs::path& p, const std::string& body) {
        testsupport::write_script(p, body);
        return p;
    }
    // The calls a script recorded with: echo "$@" >> "$CALLS"
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::string text = testsupport::read_file(calls_file());
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        return lines;
    }
    fs::path calls_file() const { return dir.path() / "calls.txt"; }

    testsupport::TempDir dir;

private:
    testsupport::ScopedEnv path_env_;
};

}  // namespace emutest
