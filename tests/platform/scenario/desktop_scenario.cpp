#include "scenario/desktop_scenario.h"

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "core/errors.h"
#include "core/types.h"
#include "emulators/window_adapter.h"
#include "emulators/window_fit.h"
#include "platform/process_system.h"
#include "platform/system_error.h"
#include "scenario/player_layout.h"

namespace scenario {
namespace {

using namespace platform;

constexpr const char* REGISTRY_KEY = "SOFTWARE\\VeradinScenario";
// The bytes C3 A9 are UTF-8 for an accented e. A hex escape takes in every hex digit after it, so
// text starting with a digit or a letter from a to f may not directly follow; here a backslash or
// the closing quote ends it.
constexpr const char* NON_ASCII_FOLDER = "C:\\Users\\Caf\xC3\xA9\\BlueStacks";
constexpr const char* BLUESTACKS_TITLE = "BlueStacks App Player Caf\xC3\xA9";

// Bounds are generous: a busy machine starts programs slowly.
bool wait_until(const std::function<bool()>& done, double seconds = 30) {
    // The steady clock keeps the bound true when the system time is changed during a run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so it runs at least once and once more after the
    // last sleep. A timeout returns false rather than throwing; most callers ignore it and let the
    // next row record whatever state was reached.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }
std::string size_text(const Rect& r) { return size_text(r.right - r.left, r.bottom - r.top); }
// Position, then size: left -32000, top -32000, right -31840, bottom -31976 gives "-32000,-32000
// 160x24".
std::string rect_text(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + size_text(r);
}
bool same(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The call being judged is written as the argument, so it has finished when the body starts and
// last_error() is read before another system call can replace the code. Keep that order, and pass
// false only straight after the failing call.
std::string outcome(bool ok) { return ok ? "succeeds" : "fails, error " + std::to_string(last_error()); }

// Collects rows in the order of the calls. The third field is the value named for Windows and the
// fourth a note on why another system such as wine may differ; either stays empty when there is
// none to give.
class Table {
public:
    void add(const std::string& call, const std::string& value, const std::string& windows = "",
             const std::string& departure = "") {
        rows_.push_back({call, value, windows, departure});
    }
    std::vector<Row>& rows() { return rows_; }

private:
    std::vector<Row> rows_;
};

// One started player as start() found it. A handle of 0 means the window was not found, and run()
// goes on only when both players have a top window.
struct Player {
    PlayerKind kind = PlayerKind::BlueStacks;
    std::string name;
    std::uint32_t pid = 0;
    WindowHandle top = 0;
    WindowHandle render = 0;
    WindowHandle bar = 0;
};

class Scenario {
public:
    explicit Scenario(Backend& backend) : backend_(backend), ws_(window_system()), ps_(process_system()) {}

    // The sequence is one script and steps lean on earlier ones. tree() expects the render size
    // given at the start, so it precedes the first fit. stale_error() needs a live window, so it
    // precedes end_by_close(), and vanished_window() needs the handle of a window that has just
    // gone.
    std::vector<Row> run() {
        registry_views();
        dpi_awareness();
        error_texts();
        // The slow-restore argument goes to this player only; fit_after_slow_restore() later
        // relies on it.
        auto bluestacks = start(PlayerKind::BlueStacks, "Caf\xC3\xA9", "HD-Player.exe",
                                {"--title", BLUESTACKS_TITLE, "--slow-restore", "1500"});
        auto ldplayer = start(PlayerKind::LDPlayer, "LDPlayer9", "dnplayer.exe", {"--title", "LDPlayer"});
        // If either window is missing, the steps that need them are left out for both, yet the
        // players are still ended and the rows gathered so far are returned.
        if (bluestacks.top && ldplayer.top) {
            tree(bluestacks);
            tree(ldplayer);
            fit(bluestacks, 960, 540);
            fit(ldplayer, 960, 540);
            minimise_and_restore(bluestacks);
            minimise_and_restore(ldplayer);
            fit_after_slow_restore(bluestacks);
            maximise(bluestacks);
            maximise(ldplayer);
            screen_limits(bluestacks);
            screen_limits(ldplayer);
            fit(bluestacks, 540, 960);
            stale_error(bluestacks);
            end_by_close(bluestacks);
            vanished_window(bluestacks);
            end_by_terminate(ldplayer);
        }
        backend_.end_players();
        return table_.rows();
    }

private:
    void registry_views() {
        // Each view of the machine hive gets its own value, so the answer shows which view was
        // read: "lm32" from the 64-bit read would mean the views were mixed up. The user hive is
        // written through one view and read through both, because it is expected to hold a single
        // copy.
        backend_.set_registry_value(Hive::LocalMachine, RegistryView::Bits64, REGISTRY_KEY, "UserDefinedDir", "lm64");
        backend_.set_registry_value(Hive::LocalMachine, RegistryView::Bits32, REGISTRY_KEY, "UserDefinedDir", "lm32");
        backend_.set_registry_value(Hive::CurrentUser, RegistryView::Bits64, REGISTRY_KEY, "UserDefinedDir",
                                    NON_ASCII_FOLDER);
        const auto reg = registry();
        // Turns an absent value into "(none)", so a missing entry becomes an ordinary row.
        const auto read = [&](Hive hive, RegistryView view, const char* name) {
            return reg->read_string(hive, view, REGISTRY_KEY, name).value_or("(none)");
        };
        table_.add("registry HKLM 64-bit", read(Hive::LocalMachine, RegistryView::Bits64, "UserDefinedDir"), "lm64");
        table_.add("registry HKLM 32-bit", read(Hive::LocalMachine, RegistryView::Bits32, "UserDefinedDir"), "lm32");
        table_.add("registry HKCU 64-bit", read(Hive::CurrentUser, RegistryView::Bits64, "UserDefinedDir"),
                   NON_ASCII_FOLDER);
        table_.add("registry HKCU 32-bit (one view for both)",
                   read(Hive::CurrentUser, RegistryView::Bits32, "UserDefinedDir"), NON_ASCII_FOLDER);
        table_.add("registry missing value", read(Hive::CurrentUser, RegistryView::Bits64, "Absent"), "(none)");
    }

    void dpi_awareness() {
        std::string answer = "not offered";
        if (ws_->offers_thread_dpi_awareness()) {
            // The call returns the thread's former context, or null when it refuses. A former
            // context is put back at once, so that the later measurements, made on this same
            // thread, are not changed by this probe.
            const auto previous = ws_->SetThreadDpiAwarenessContext(DPI_CONTEXT_PER_MONITOR_AWARE_V2);
            answer = previous ? "accepted" : "refused, error " + std::to_string(last_error());
            if (previous) ws_->SetThreadDpiAwarenessContext(previous);
        }
        const char* refused = "wine refuses per-monitor v2 (NULL, error 87)";
        table_.add("SetThreadDpiAwarenessContext(per-monitor v2)", answer, "accepted", refused);
        // Built after the probe has restored the thread, so the context it saves is its own doing.
        // A null saved context reads as "no", which is the answer where the request is refused.
        emulators::EmulatorWindows windows;
        table_.add("EmulatorWindows: previous context saved", windows.old_dpi() ? "yes" : "no", "yes", refused);
        windows.close();
    }

    void error_texts() {
        const char* texts = "wine's texts are its own";
        table_.add("error text 5", winerror_message(5), "[WinError 5] Access is denied.", texts);
        table_.add("error text 6", winerror_message(6), "[WinError 6] The handle is invalid.", texts);
        table_.add("error text 87", winerror_message(87), "[WinError 87] The parameter is incorrect.", texts);
        // This row carries no note about wine, unlike the three above. The same sentence is
        // expected again in vanished_window(), there as the text of a thrown error.
        table_.add("error text 1400", winerror_message(1400), "[WinError 1400] Invalid window handle.");
    }

    Player start(PlayerKind kind, const std::string& folder, const std::string& program,
                 std::vector<std::string> args) {
        Player p;
        p.kind = kind;
        p.name = program;
        // The common arguments go in front of the caller's, giving for example --kind ldplayer
        // --render 900x500 --title LDPlayer. The render size is the one tree() checks, so the two
        // must change together.
        args.insert(args.begin(), {"--kind", kind == PlayerKind::BlueStacks ? "bluestacks" : "ldplayer",
                                   "--render", "900x500"});
        p.pid = backend_.start_player(folder, program, args);
        // Its window appears when the player has come up: a visible top-level
        // window of its process.
        wait_until([&] {
            // Every poll lists the windows afresh. The callback returns false once a match is
            // stored, which stops the listing; until then p.top stays 0 and the wait goes on.
            ws_->EnumWindows([&](WindowHandle h) {
                std::uint32_t pid = 0;
                ws_->GetWindowThreadProcessId(h, &pid);
                if (pid == p.pid && ws_->IsWindowVisible(h)) p.top = h;
                return p.top == 0;
            });
            return p.top != 0;
        });
        table_.add(program + ": EnumWindows finds its window", p.top ? "yes" : "no", "yes");
        // Without a top window there are no children to look up; the zero handle tells run() to
        // stop there.
        if (!p.top) return p;
        const auto classes = player_classes(kind);
        // The children are told apart by class name, which depends on the kind of player.
        // Returning true keeps the listing going, so both can be found in one pass whatever their
        // order.
        ws_->EnumChildWindows(p.top, [&](WindowHandle h) {
            const auto cls = ws_->GetClassNameW(h, 512);
            if (cls == classes.render) p.render = h;
            if (cls == classes.bar) p.bar = h;
            return true;
        });
        return p;
    }

    // A client rectangle starts at 0,0, so its right and bottom are the width and height.
    // laid_out() and tree() use them that way.
    Rect client(WindowHandle h) {
        Rect r;
        ws_->GetClientRect(h, &r);
        return r;
    }
    Rect outer(WindowHandle h) {
        Rect r;
        ws_->GetWindowRect(h, &r);
        return r;
    }
    // The player's thread minimises its window in steps (the flag, then the
    // rectangle): done once both show.
    bool minimised(const Player& p) { return ws_->IsIconic(p.top) && outer(p.top).left == -32000; }

    // The render window once the player has laid out its children for its
    // current client area.
    bool laid_out(const Player& p) {
        // Both sizes are measured again on each poll, since the top window may still be changing
        // while its children follow. The expected size comes from the same layout rule for the
        // current client area, not from a remembered one.
        return wait_until([&] {
            const Rect c = client(p.top);
            const auto l = player_layout(p.kind, c.right, c.bottom);
            return size_text(client(p.render)) == size_text(l.render.width, l.render.height);
        });
    }

    void tree(const Player& p) {
        const auto classes = player_classes(p.kind);
        const std::string n = p.name + ": ";
        std::uint32_t pid = 0;
        const auto thread = ws_->GetWindowThreadProcessId(p.top, &pid);
        table_.add(n + "GetWindowThreadProcessId(top)",
                   std::string(pid == p.pid ? "the player's pid" : "another pid") + (thread ? ", a thread" : ", no thread"),
                   "the player's pid, a thread");
        std::uint32_t child_pid = 0;
        ws_->GetWindowThreadProcessId(p.render, &child_pid);
        table_.add(n + "GetWindowThreadProcessId(render)", child_pid == p.pid ? "the player's pid" : "another pid",
                   "the player's pid");
        table_.add(n + "GetClassNameW(top, 512)", ws_->GetClassNameW(p.top, 512), classes.top);
        // The count includes the terminating null, so room for 8 yields at most 7 characters,
        // hence the substr(0, 7).
        table_.add(n + "GetClassNameW(top, 8)", ws_->GetClassNameW(p.top, 8), std::string(classes.top).substr(0, 7));
        table_.add(n + "GetWindowTextW(top, 512)", ws_->GetWindowTextW(p.top, 512));
        std::string children;
        // Joins the class names in the order they are listed, with a comma between them, so a
        // change of order changes the row as well.
        ws_->EnumChildWindows(p.top, [&](WindowHandle h) {
            children += (children.empty() ? "" : ", ") + ws_->GetClassNameW(h, 512);
            return true;
        });
        table_.add(n + "EnumChildWindows(top)", children);
        table_.add(n + "GetAncestor(render, parent)", ws_->GetAncestor(p.render, GA_PARENT_FLAG) == p.top ? "top" : "other",
                   "top");
        table_.add(n + "GetAncestor(render, root)", ws_->GetAncestor(p.render, GA_ROOT_FLAG) == p.top ? "top" : "other",
                   "top");
        table_.add(n + "IsWindowVisible(render)", ws_->IsWindowVisible(p.render) ? "yes" : "no", "yes");
        table_.add(n + "GetClientRect(render)", size_text(client(p.render)), "900x500");
        const Rect o = outer(p.top);
        const Rect c = client(p.top);
        // Both the width and the height must exceed the client area to count as a frame. If only
        // one does, the sizes differ without meeting the test and the row says "other".
        const bool framed = o.right - o.left > c.right && o.bottom - o.top > c.bottom;
        table_.add(n + "GetWindowRect(top) against its client area",
                   framed ? "larger: a frame" : size_text(o) == size_text(c) ? "equal: no frame" : "other",
                   p.kind == PlayerKind::BlueStacks ? "larger: a frame" : "equal: no frame");
        emulators::EmulatorWindows windows;
        table_.add(n + "EmulatorWindows::label(top)",
                   windows.label(p.top).class_name + " / " + windows.label(p.top).title);
    }

    // Runs the real fit and reports both its own verdict and the render window's size measured
    // afterwards, so a fit that returns true with the wrong size still shows. A core::Error
    // becomes the row's value, so the scenario carries on after a failed fit.
    std::string fit_result(const Player& p, int width, int height) {
        emulators::EmulatorWindows windows;
        try {
            const bool ok = emulators::resize_emulator_viewport(windows, p.top, p.render, p.name, [](const std::string&) {},
                                                                core::never_cancelled(), width, height);
            return std::string(ok ? "true" : "false") + ", game area " + size_text(client(p.render));
        } catch (const core::Error& e) {
            // The measured size depends on the frame's width; the sentence does not.
            std::string text = e.what();
            const std::string remains = "Emulator playable area remains ";
            // Replaces the measured size by "WxH" and keeps the rest from the first semicolon on,
            // so rows from machines with different frames can be compared. It counts on a
            // semicolon following the size.
            if (text.rfind(remains, 0) == 0) text = remains + "WxH" + text.substr(text.find(';'));
            return text;
        }
    }

    void fit(const Player& p, int width, int height) {
        const std::string target = size_text(width, height);
        const std::string value = fit_result(p, width, height);
        // With 960x540 the row expects "true, game area 960x540". With 540x960 the height is over
        // 800, so no value is named and the result is only recorded.
        table_.add(p.name + ": fit to " + target, value, height > 800 ? "" : "true, game area " + target);
    }

    void minimise_and_restore(const Player& p) {
        const std::string n = p.name + ": ";
        // Both rectangles must be taken before minimising: one is the target that ends the restore
        // wait, the other shows whether the child kept its size.
        const Rect normal = outer(p.top);
        const Rect render = client(p.render);
        // ShowWindowAsync only hands the request to the window's thread and may return before
        // anything has happened, so its success says nothing about the state. The wait after it is
        // what makes the following rows meaningful.
        table_.add(n + "ShowWindowAsync(minimise)", outcome(ws_->ShowWindowAsync(p.top, SW_MINIMIZE_CMD)), "succeeds");
        wait_until([&] { return minimised(p); });
        table_.add(n + "IsIconic after minimise", ws_->IsIconic(p.top) ? "yes" : "no", "yes");
        table_.add(n + "GetWindowRect(minimised top)", rect_text(outer(p.top)), "-32000,-32000 160x24");
        table_.add(n + "GetClientRect(minimised top)", size_text(client(p.top)), "0x0");
        table_.add(n + "GetClientRect(render) while minimised", same(client(p.render), render) ? "kept" : "changed", "kept");
        table_.add(n + "ShowWindowAsync(restore)", outcome(ws_->ShowWindowAsync(p.top, SW_RESTORE_CMD)), "succeeds");
        // The flag and the rectangle can change at different moments, so both are awaited; the
        // flag alone could let the next row read a rectangle still on its way.
        wait_until([&] { return !ws_->IsIconic(p.top) && same(outer(p.top), normal); });
        table_.add(n + "GetWindowRect after restore", same(outer(p.top), normal) ? "the normal rectangle" : rect_text(outer(p.top)),
                   "the normal rectangle");
    }

    // The fit restores a minimised window itself and waits for a slow player.
    void fit_after_slow_restore(const Player& p) {
        ws_->ShowWindowAsync(p.top, SW_MINIMIZE_CMD);
        // The fit must begin with a window that is really minimised; without this wait it could
        // find the window still normal and never need to restore it.
        wait_until([&] { return minimised(p); });
        table_.add(p.name + ": fit to 960x540 from minimised, restoring slowly", fit_result(p, 960, 540),
                   "true, game area 960x540");
    }

    void maximise(const Player& p) {
        const std::string n = p.name + ": ";
        const Rect normal = outer(p.top);
        ws_->ShowWindowAsync(p.top, SW_MAXIMIZE_CMD);
        wait_until([&] { return ws_->IsZoomed(p.top) && !same(outer(p.top), normal); });
        table_.add(n + "IsZoomed after maximise", ws_->IsZoomed(p.top) ? "yes" : "no", "yes");
        const Rect area = backend_.work_area();
        const Rect o = outer(p.top);
        // The overhang on the left is taken as the border, and the other three sides must match
        // it. With a work area of 0,0 to 1920,1040, a window from -8,-8 to 1928,1048 has a border
        // of 8 and passes. An exact match is tested first, and anything else is recorded as plain
        // numbers.
        const int border = area.left - o.left;
        std::string where = rect_text(o) + " on " + rect_text(area);
        if (same(o, area)) where = "the work area";
        else if (border > 0 && o.top == area.top - border && o.right == area.right + border && o.bottom == area.bottom + border)
            where = "the work area, borders beyond it";
        table_.add(n + "GetWindowRect(maximised top)", where,
                   p.kind == PlayerKind::BlueStacks ? "the work area, borders beyond it" : "the work area");
        table_.add(n + "render laid out for the maximised client area", laid_out(p) ? "yes" : "no", "yes");
        ws_->ShowWindowAsync(p.top, SW_RESTORE_CMD);
        wait_until([&] { return !ws_->IsZoomed(p.top) && same(outer(p.top), normal); });
        table_.add(n + "GetWindowRect after restore from maximised",
                   same(outer(p.top), normal) ? "the normal rectangle" : rect_text(outer(p.top)), "the normal rectangle");
        // Adds no row; it lets the children settle at the restored size before the next step
        // measures or resizes them.
        laid_out(p);
    }

    void screen_limits(const Player& p) {
        const std::string n = p.name + ": ";
        const Rect before = outer(p.top);
        const Rect screen = backend_.screen();
        const bool framed = p.kind == PlayerKind::BlueStacks;
        // Asks for a size and returns what the window really took, which may differ from the
        // request. The wait ends at the first change of the rectangle, so a request that changes
        // nothing uses up the full 10 seconds and returns the old rectangle.
        const auto resize = [&](int width, int height) {
            const Rect start = outer(p.top);
            ws_->SetWindowPos(p.top, 0, 0, 0, width, height, 0x4016);
            wait_until([&] { return !same(outer(p.top), start); }, 10);
            return outer(p.top);
        };
        const Rect big = resize(5000, 5000);
        const int w = big.right - big.left;
        const int h = big.bottom - big.top;
        // Accepts a size from the screen's own up to 64 more each way. For a 1920x1080 screen,
        // 1936x1096 passes, while 1990 wide does not. The right and bottom edges serve as width
        // and height, which supposes a screen that starts at 0,0.
        const bool about_screen = w < 5000 && h < 5000 && w >= screen.right && w <= screen.right + 64 &&
                                  h >= screen.bottom && h <= screen.bottom + 64;
        table_.add(n + "SetWindowPos(5000x5000)",
                   about_screen ? "held to about the screen plus its borders" : w == 5000 && h == 5000 ? "5000x5000" : size_text(big),
                   framed ? "held to about the screen plus its borders" : "5000x5000");
        const Rect tiny = resize(20, 10);
        const bool raised = tiny.right - tiny.left > 20 && tiny.bottom - tiny.top > 10;
        table_.add(n + "SetWindowPos(20x10)", raised ? "raised to a minimum size" : size_text(tiny),
                   framed ? "raised to a minimum size" : "20x10");
        // Puts back the size from before the two extremes and waits for the layout, so the next
        // step does not start from a tiny or oversized window.
        resize(before.right - before.left, before.bottom - before.top);
        laid_out(p);
    }

    // A failed call followed by one that succeeds: the saved code is cleared.
    void stale_error(const Player& p) {
        Rect r;
        // The offset is there to make a handle that belongs to no window, so that the call fails
        // and leaves an error code.
        ws_->GetClientRect(p.top + 0x7ff0, &r);
        // Copied at once, because the next call replaces the code. It becomes part of the row's
        // name, so another code gives a row under another name.
        const auto failed = last_error();
        ws_->GetClientRect(p.top, &r);
        table_.add("last error after a failure (" + std::to_string(failed) + ") and then a success",
                   std::to_string(last_error()), "0");
    }

    void end_by_close(const Player& p) {
        const std::string n = p.name + ": ";
        // Each right serves a later call: synchronise for the waits, query for the image path,
        // terminate for TerminateProcess. The open handle also keeps the process object in
        // existence after the program exits, which lets the calls after WM_CLOSE still refer to
        // it.
        const auto h = ps_->OpenProcess(SYNCHRONIZE_RIGHT | PROCESS_QUERY_LIMITED_INFORMATION_RIGHT | PROCESS_TERMINATE_RIGHT,
                                        false, p.pid);
        table_.add(n + "OpenProcess", h ? "a handle" : outcome(false), "a handle");
        std::string path;
        const bool read = ps_->QueryFullProcessImageNameW(h, 0, 32768, &path);
        // The folder and file name; the rest is the machine's.
        std::string tail = read ? path : outcome(false);
        for (char& c : tail)
            if (c == '\\') c = '/';
        // Finds the last slash but one. "C:/Players/Café/HD-Player.exe" is cut to
        // "Café/HD-Player.exe", which leaves out the part that differs between machines. When the
        // query failed, tail holds the error text and is not cut.
        const auto slash = tail.rfind('/', tail.rfind('/') - 1);
        if (read && slash != std::string::npos) tail = tail.substr(slash + 1);
        table_.add(n + "QueryFullProcessImageNameW", tail, "Caf\xC3\xA9/HD-Player.exe");
        // A timeout of 0 only asks for the state. It has to come before WM_CLOSE, while the player
        // is certain to be meant as running.
        table_.add(n + "WaitForSingleObject(0 ms) while it runs", std::to_string(ps_->WaitForSingleObject(h, 0)), "258");
        table_.add(n + "PostMessageW(WM_CLOSE)", outcome(ws_->PostMessageW(p.top, WM_CLOSE_MESSAGE, 0, 0)), "succeeds");
        // Posting the message does not wait for the player, so this wait is what establishes that
        // it has ended before TerminateProcess is tried on it.
        table_.add(n + "WaitForSingleObject(10 s) after WM_CLOSE", std::to_string(ps_->WaitForSingleObject(h, 10000)), "0");
        table_.add(n + "TerminateProcess after it ended", outcome(ps_->TerminateProcess(h, 0)), "fails, error 5",
                   "wine ends an ended process without complaint");
        table_.add(n + "CloseHandle", outcome(ps_->CloseHandle(h)), "succeeds");
        // Closes the same handle twice on purpose to record the error. Nothing else may be opened
        // between the two calls, since the system could give the freed number to a new handle,
        // which would then be closed instead.
        table_.add(n + "CloseHandle again", outcome(ps_->CloseHandle(h)), "fails, error 6");
        // With no handle left the process is gone (the system may take a moment).
        ProcessHandle again = 0;
        wait_until([&] {
            // The handle from the last poll is closed before trying again, because an open handle
            // itself keeps the ended process available and the loop would never see it go.
            if (again) ps_->CloseHandle(again);
            again = ps_->OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION_RIGHT, false, p.pid);
            return again == 0;
        }, 2);
        // After a successful wait the last system call was the failed OpenProcess, so
        // outcome(false) still reads its code.
        table_.add(n + "OpenProcess once it has ended", again ? "a handle" : outcome(false), "fails, error 87");
        if (again) ps_->CloseHandle(again);
        table_.add("OpenProcess(pid 0)", ps_->OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION_RIGHT, false, 0) ? "a handle" : outcome(false),
                   "fails, error 87");
    }

    // The player has ended: its window is gone and every call says so.
    void vanished_window(const Player& p) {
        const std::string n = "vanished window: ";
        // The window may outlast the moment the process is seen to end, so the rows wait until it
        // no longer reports as visible.
        wait_until([&] { return !ws_->IsWindowVisible(p.top); });
        Rect r;
        table_.add(n + "GetClientRect", outcome(ws_->GetClientRect(p.top, &r)), "fails, error 1400");
        table_.add(n + "GetWindowRect", outcome(ws_->GetWindowRect(p.top, &r)), "fails, error 1400");
        table_.add(n + "SetWindowPos", outcome(ws_->SetWindowPos(p.top, 0, 0, 0, 500, 400, 0x4016)), "fails, error 1400");
        // Starts at 0, so the expected "pid 0" holds whether the failing call clears the variable
        // or leaves it alone.
        std::uint32_t pid = 0;
        table_.add(n + "GetWindowThreadProcessId", std::to_string(ws_->GetWindowThreadProcessId(p.top, &pid)) + ", pid " +
                                                     std::to_string(pid), "0, pid 0");
        table_.add(n + "GetClassNameW", "\"" + ws_->GetClassNameW(p.top, 512) + "\"", "\"\"");
        table_.add(n + "GetWindowTextW", "\"" + ws_->GetWindowTextW(p.top, 512) + "\"", "\"\"");
        table_.add(n + "IsWindowVisible / IsIconic / IsZoomed",
                   std::string(ws_->IsWindowVisible(p.top) ? "yes" : "no") + " / " + (ws_->IsIconic(p.top) ? "yes" : "no") +
                       " / " + (ws_->IsZoomed(p.top) ? "yes" : "no"),
                   "no / no / no");
        int listed = 0;
        // The comma expression counts the window and then returns true to continue, so the total
        // covers each child listed.
        ws_->EnumChildWindows(p.top, [&](WindowHandle) { return ++listed, true; });
        table_.add(n + "EnumChildWindows lists", std::to_string(listed), "0");
        // For this call and the next only success or failure is recorded; the error code is left
        // out of the row.
        table_.add(n + "ShowWindowAsync", ws_->ShowWindowAsync(p.top, SW_RESTORE_CMD) ? "succeeds" : "fails", "fails");
        table_.add(n + "PostMessageW", ws_->PostMessageW(p.top, WM_CLOSE_MESSAGE, 0, 0) ? "succeeds" : "fails", "fails");
        emulators::EmulatorWindows windows;
        std::string measured;
        // The size query reports a vanished window by throwing, and the exception's text becomes
        // the value. Should it return instead, the row would show the size it gave.
        try {
            measured = size_text(windows.size(p.top).width, windows.size(p.top).height);
        } catch (const core::OsError& e) {
            measured = e.what();
        }
        table_.add(n + "EmulatorWindows::size", measured, "[WinError 1400] Invalid window handle.");
    }

    void end_by_terminate(const Player& p) {
        const std::string n = p.name + ": ";
        const auto h = ps_->OpenProcess(SYNCHRONIZE_RIGHT | PROCESS_QUERY_LIMITED_INFORMATION_RIGHT | PROCESS_TERMINATE_RIGHT,
                                        false, p.pid);
        std::string path;
        ps_->QueryFullProcessImageNameW(h, 0, 32768, &path);
        // Keeps what follows the last separator of either kind. If the path is empty, find_last_of
        // returns npos, adding 1 wraps to 0 and the row gets an empty name instead of an
        // exception.
        table_.add(n + "QueryFullProcessImageNameW file name", path.substr(path.find_last_of("\\/") + 1), "dnplayer.exe");
        table_.add(n + "TerminateProcess while it runs", outcome(ps_->TerminateProcess(h, 0)), "succeeds");
        // TerminateProcess may return before the process is gone, so the end is confirmed by
        // waiting on the handle, which must stay open until then.
        table_.add(n + "WaitForSingleObject(10 s) after TerminateProcess", std::to_string(ps_->WaitForSingleObject(h, 10000)),
                   "0");
        ps_->CloseHandle(h);
    }

    // Held by reference, so the backend must outlive the scenario. run_scenario() meets this by
    // using a temporary that is gone when the call returns.
    Backend& backend_;
    std::shared_ptr<WindowSystem> ws_;
    std::shared_ptr<ProcessSystem> ps_;
    Table table_;
};

}  // namespace

// Each call builds a new Scenario, so its table starts empty and no rows carry over from an
// earlier run.
std::vector<Row> run_scenario(Backend& backend) { return Scenario(backend).run(); }

// Writes only the call and its value; the Windows value and the note are dropped. A call must
// contain no tab, and neither field a line break, or parse_rows() will split the row in the wrong
// place.
std::string rows_text(const std::vector<Row>& rows) {
    std::string text;
    for (const auto& r : rows) text += r.call + "\t" + r.value + "\n";
    return text;
}

// Reads back what rows_text() writes, keyed by call. The map sorts by name, so the order of the
// calls is lost, and a repeated name keeps its last value.
std::map<std::string, std::string> parse_rows(const std::string& text) {
    std::map<std::string, std::string> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Text saved with Windows line ends leaves a carriage return that getline keeps; left in
        // place, it would make otherwise equal values differ.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto tab = line.find('\t');
        // Splits at the first tab, so later tabs stay in the value. Lines without a tab, blank
        // ones included, are skipped.
        if (tab != std::string::npos) rows[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return rows;
}

}  // namespace scenario
