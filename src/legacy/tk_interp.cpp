#include "legacy/tk_interp.h"

#include <tcl.h>
#include <tk.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "core/console.h"

namespace legacy {

namespace {

// Tcl keeps text in its own form of UTF-8 (NUL as two bytes, characters past
// the BMP as pairs); every text crosses through the utf-8 encoding.
Tcl_Encoding utf8() {
    static Tcl_Encoding enc = [] {
        Tcl_FindExecutable(nullptr);
        return Tcl_GetEncoding(nullptr, "utf-8");
    }();
    return enc;
}

Tcl_Obj* to_obj(const std::string& text) {
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(utf8(), text.data(), static_cast<int>(text.size()), &ds);
    Tcl_Obj* obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

std::string from_obj(Tcl_Obj* obj) {
    int length = 0;
    const char* s = Tcl_GetStringFromObj(obj, &length);
    Tcl_DString ds;
    Tcl_UtfToExternalDString(utf8(), s, length, &ds);
    std::string out(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return out;
}

std::string result_text(Tcl_Interp* interp) { return from_obj(Tcl_GetObjResult(interp)); }

int run_words(Tcl_Interp* interp, const Words& words) {
    std::vector<Tcl_Obj*> objs;
    objs.reserve(words.size());
    for (const auto& w : words) {
        Tcl_Obj* o = to_obj(w);
        Tcl_IncrRefCount(o);
        objs.push_back(o);
    }
    // TCL_EVAL_GLOBAL: the words run as a command at global level, whatever is on the stack.
    const int rc = Tcl_EvalObjv(interp, static_cast<int>(objs.size()), objs.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj* o : objs) Tcl_DecrRefCount(o);
    return rc;
}

struct CommandData {
    std::shared_ptr<CommandFn> fn;
};

int command_proc(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // A copy: the command may delete itself (and its data) while it runs.
    std::shared_ptr<CommandFn> fn = static_cast<CommandData*>(data)->fn;
    try {
        Words args;
        args.reserve(objc > 0 ? static_cast<size_t>(objc - 1) : 0);
        for (int i = 1; i < objc; ++i) args.push_back(from_obj(objv[i]));
        const std::string result = (*fn)(args);
        Tcl_SetObjResult(interp, to_obj(result));
        return TCL_OK;
    } catch (const std::exception& e) {
        Tcl_SetObjResult(interp, to_obj(e.what()));
    } catch (...) {
        Tcl_SetObjResult(interp, to_obj("unknown error"));
    }
    return TCL_ERROR;
}

void command_delete(ClientData data) { delete static_cast<CommandData*>(data); }

// Tcl's standard output and error (puts, a background error no handler takes)
// as channels of the console's writer: the window's thread never writes to a
// stream itself, so a reader that stopped cannot hold it up.
int console_close(ClientData, Tcl_Interp*) { return 0; }

int console_input(ClientData, char*, int, int* error) {
    *error = EINVAL;  // for writing only
    return -1;
}

int console_output(ClientData which, const char* bytes, int size, int*) {
    const std::string text(bytes, static_cast<size_t>(size));
    if (reinterpret_cast<std::intptr_t>(which) == TCL_STDOUT)
        core::say_text(text);
    else
        core::say_error_text(text);
    return size;
}

void console_watch(ClientData, int) {}

int console_handle(ClientData, int, ClientData*) { return TCL_ERROR; }

const Tcl_ChannelType console_channel = {
    "veradin_console", TCL_CHANNEL_VERSION_5, console_close, console_input, console_output,
    nullptr,           nullptr,               nullptr,       console_watch, console_handle,
    nullptr,           nullptr,               nullptr,       nullptr,       nullptr,
    nullptr,           nullptr};

// Once for each thread that makes interpreters (Tcl keeps the standard
// channels per thread), before its first one, which takes them up.
void route_standard_channels() {
    thread_local bool routed = false;
    if (routed) return;
    routed = true;
    for (const int which : {TCL_STDOUT, TCL_STDERR}) {
        Tcl_Channel channel = Tcl_CreateChannel(&console_channel, which == TCL_STDOUT ? "console_out" : "console_err",
                                                reinterpret_cast<ClientData>(static_cast<std::intptr_t>(which)),
                                                TCL_WRITABLE);
        Tcl_SetChannelOption(nullptr, channel, "-translation", "lf");
        Tcl_SetChannelOption(nullptr, channel, "-encoding", "utf-8");
        Tcl_SetChannelOption(nullptr, channel, "-buffering", which == TCL_STDOUT ? "line" : "none");
        Tcl_RegisterChannel(nullptr, channel);  // outlives every interpreter of the thread
        Tcl_SetStdChannel(channel, which);
    }
}

}  // namespace

std::string child_path(const std::string& parent, const std::string& name) {
    return parent == "." ? "." + name : parent + "." + name;
}

std::shared_ptr<TkInterp> TkInterp::create() {
    utf8();
    route_standard_channels();
    Tcl_Interp* interp = Tcl_CreateInterp();
    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
        const std::string why = result_text(interp);
        Tcl_DeleteInterp(interp);
        throw TclError("Cannot start Tk: " + why);
    }
    auto tk = std::shared_ptr<TkInterp>(new TkInterp(interp));
    // Errors of event handlers go to standard error, never to a dialog.
    tk->create_command("veradin_bgerror", [](const Words& args) {
        core::say_error("Tk: " + (args.empty() ? std::string() : args[0]));
        return std::string();
    });
    tk->call({"interp", "bgerror", "", "veradin_bgerror"});
    return tk;
}

TkInterp::~TkInterp() {
    if (!interp_) return;
    if (alive()) try_call({"destroy", "."});
    Tcl_DeleteInterp(interp_);
    interp_ = nullptr;
}

std::string TkInterp::call(const Words& words) {
    if (run_words(interp_, words) != TCL_OK) throw TclError(result_text(interp_));
    return result_text(interp_);
}

bool TkInterp::try_call(const Words& words, std::string* result) noexcept {
    try {
        const bool ok = run_words(interp_, words) == TCL_OK;
        if (result) *result = result_text(interp_);
        return ok;
    } catch (...) {
        return false;
    }
}

void TkInterp::create_command(const std::string& name, CommandFn fn) {
    auto* data = new CommandData{std::make_shared<CommandFn>(std::move(fn))};
    Tcl_CreateObjCommand(interp_, name.c_str(), command_proc, data, command_delete);
}

void TkInterp::delete_command(const std::string& name) noexcept {
    if (interp_ && !Tcl_InterpDeleted(interp_)) Tcl_DeleteCommand(interp_, name.c_str());
}

std::string TkInterp::get_var(const std::string& name) {
    Tcl_Obj* v = Tcl_GetVar2Ex(interp_, name.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
    if (!v) throw TclError(result_text(interp_));
    return from_obj(v);
}

void TkInterp::set_var(const std::string& name, const std::string& value) {
    if (!Tcl_SetVar2Ex(interp_, name.c_str(), nullptr, to_obj(value), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG))
        throw TclError(result_text(interp_));
}

void TkInterp::unset_var(const std::string& name) noexcept {
    if (interp_ && !Tcl_InterpDeleted(interp_)) Tcl_UnsetVar2(interp_, name.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

bool TkInterp::get_bool_var(const std::string& name) {
    Tcl_Obj* v = Tcl_GetVar2Ex(interp_, name.c_str(), nullptr, TCL_GLOBAL_ONLY);
    int b = 0;
    if (!v || Tcl_GetBooleanFromObj(nullptr, v, &b) != TCL_OK) return false;
    return b != 0;
}

std::string TkInterp::unique_name(const std::string& prefix) { return prefix + std::to_string(++counter_); }

bool TkInterp::alive() const { return interp_ && !Tcl_InterpDeleted(interp_) && Tk_MainWindow(interp_) != nullptr; }

bool TkInterp::exists(const std::string& path) {
    if (!alive()) return false;
    std::string out;
    return try_call({"winfo", "exists", path}, &out) && out == "1";
}

void TkInterp::flush_events() {
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

bool TkInterp::pump_until(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        flush_events();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace legacy
