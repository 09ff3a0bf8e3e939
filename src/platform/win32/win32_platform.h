#pragma once
// The Win32 implementations of the platform services. The sources of this
// folder are the only ones that include <windows.h>; they use no Qt, so they
// build on their own (CI compiles them with mingw-w64).
#include <memory>
#include <optional>
#include <string>

#include "platform/process_system.h"
#include "platform/registry.h"
#include "platform/window_system.h"

namespace platform::win32 {

std::shared_ptr<WindowSystem> make_window_system();
std::shared_ptr<ProcessSystem> make_process_system();
std::shared_ptr<Registry> make_registry();

// UTF-8 <-> UTF-16; invalid sequences become U+FFFD.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

// A variable of the process environment; no value when it is not set.
std::optional<std::wstring> environment_variable(const std::wstring& name);
// Sets it, or with no value removes it.
void set_environment_variable(const std::wstring& name, const std::optional<std::wstring>& value);

}  // namespace platform::win32
