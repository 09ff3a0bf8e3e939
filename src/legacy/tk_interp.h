#pragma once
// A Tcl interpreter with Tk, driven from C++. Every command runs from a list of
// words (Tcl_EvalObjv), so no outside text is ever parsed as a script.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"

struct Tcl_Interp;

namespace legacy {

// A Tcl command answered TCL_ERROR; the text is the interpreter's result.
class TclError : public core::RuntimeError {
public:
    using core::RuntimeError::RuntimeError;
};

using Words = std::vector<std::string>;
// A C++ command: gets the words after its name, answers the command's result.
using CommandFn = std::function<std::string(const Words& args)>;

// "." + name, or parent + "." + name.
std::string child_path(const std::string& parent, const std::string& name);

class TkInterp {
public:
    // An interpreter with Tcl and Tk loaded; it belongs to the calling thread.
    // Needs an X display. Throws TclError when Tcl or Tk cannot start.
    static std::shared_ptr<TkInterp> create();
    ~TkInterp();
    TkInterp(const TkInterp&) = delete;
    TkInterp& operator=(const TkInterp&) = delete;

    Tcl_Interp* raw() const { return interp_; }

    // Runs one command; each element is one word. Throws TclError.
    std::string call(const Words& words);
    // As call, but answers false instead of throwing.
    bool try_call(const Words& words, std::string* result = nullptr) noexcept;

    // Registers a C++ command. An exception it throws becomes a Tcl error; it
    // never crosses the interpreter's C frames.
    void create_command(const std::string& name, CommandFn fn);
    void delete_command(const std::string& name) noexcept;

    std::string get_var(const std::string& name);
    void set_var(const std::string& name, const std::string& value);
    void unset_var(const std::string& name) noexcept;
    // A Tcl boolean ("1", "true", "yes"...); false when unset or not a boolean.
    bool get_bool_var(const std::string& name);

    // A name no earlier call answered: prefix followed by a number.
    std::string unique_name(const std::string& prefix);

    // The root window still exists.
    bool alive() const;
    bool exists(const std::string& path);

    // Handles every pending event, idle work included, without waiting.
    void flush_events();
    // Handles events until done() answers true or the real seconds run out.
    bool pump_until(const std::function<bool()>& done, double seconds);

private:
    explicit TkInterp(Tcl_Interp* interp) : interp_(interp) {}
    Tcl_Interp* interp_;
    unsigned long long counter_ = 0;
};

}  // namespace legacy
