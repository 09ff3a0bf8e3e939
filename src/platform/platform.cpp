// The process's window and process services: the system's own on Windows, the
// simulated desktop and the machine's processes elsewhere.
#include <mutex>

#include "platform/process_system.h"
#include "platform/window_system.h"

#ifdef _WIN32
#include "platform/win32/win32_platform.h"
#else
#include "platform/linux_processes.h"
#include "platform/sim_desktop.h"
#endif

namespace platform {
namespace {

std::mutex& services_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::shared_ptr<WindowSystem> default_window_system() {
#ifdef _WIN32
    return win32::make_window_system();
#else
    return std::make_shared<sim::SimulatedWindowSystem>();
#endif
}

std::shared_ptr<ProcessSystem> default_process_system() {
#ifdef _WIN32
    return win32::make_process_system();
#else
    return std::make_shared<LinuxProcessSystem>();
#endif
}

// Never destroyed: threads may still use them while the process exits.
std::shared_ptr<WindowSystem>& windows_slot() {
    static auto* s = new std::shared_ptr<WindowSystem>(default_window_system());
    return *s;
}

std::shared_ptr<ProcessSystem>& processes_slot() {
    static auto* s = new std::shared_ptr<ProcessSystem>(default_process_system());
    return *s;
}

}  // namespace

std::shared_ptr<WindowSystem> window_system() {
    std::lock_guard lock(services_mutex());
    return windows_slot();
}

void set_window_system(std::shared_ptr<WindowSystem> system) {
    std::lock_guard lock(services_mutex());
    windows_slot() = system ? std::move(system) : default_window_system();
}

std::shared_ptr<ProcessSystem> process_system() {
    std::lock_guard lock(services_mutex());
    return processes_slot();
}

void set_process_system(std::shared_ptr<ProcessSystem> system) {
    std::lock_guard lock(services_mutex());
    processes_slot() = system ? std::move(system) : default_process_system();
}

}  // namespace platform
