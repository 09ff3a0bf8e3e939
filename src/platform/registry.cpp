#include "platform/registry.h"

#include <algorithm>
#include <cctype>

#ifdef _WIN32
#include "platform/win32/win32_platform.h"
#else
#include "platform/sim_desktop.h"
#endif

namespace platform {
namespace {

// Registry key names compare without regard to letter case.
std::string fold(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// HKEY_CURRENT_USER has one view for 32- and 64-bit readers.
RegistryView view_of(Hive hive, RegistryView view) { return hive == Hive::CurrentUser ? RegistryView::Bits64 : view; }

std::mutex& registry_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Windows reads its own registry; elsewhere the registry is simulated, with
// the values of the simulated desktop's file when one is named.
std::shared_ptr<Registry> default_registry() {
#ifdef _WIN32
    return win32::make_registry();
#else
    return std::make_shared<sim::DesktopRegistry>();
#endif
}

std::shared_ptr<Registry>& current() {
    static auto* r = new std::shared_ptr<Registry>(default_registry());
    return *r;
}

}  // namespace

std::optional<std::string> SimulatedRegistry::read_string(Hive hive, RegistryView view, const std::string& key,
                                                          const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = values_.find({hive, view_of(hive, view), fold(key), fold(name)});
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void SimulatedRegistry::set(Hive hive, RegistryView view, const std::string& key, const std::string& name,
                            const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[{hive, view_of(hive, view), fold(key), fold(name)}] = value;
}

void SimulatedRegistry::clear() {
    std::lock_guard lock(mutex_);
    values_.clear();
}

std::shared_ptr<Registry> registry() {
    std::lock_guard lock(registry_mutex());
    return current();
}

void set_registry(std::shared_ptr<Registry> r) {
    std::lock_guard lock(registry_mutex());
    current() = r ? std::move(r) : default_registry();
}

}  // namespace platform
