#include "platform/registry.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

// Registry key names compare without regard to letter case.
std::string fold(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::mutex& registry_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::shared_ptr<Registry>& current() {
    static auto* r = new std::shared_ptr<Registry>(std::make_shared<SimulatedRegistry>());
    return *r;
}

}  // namespace

std::optional<std::string> SimulatedRegistry::read_string(Hive hive, RegistryView view, const std::string& key,
                                                          const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = values_.find({hive, view, fold(key), fold(name)});
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void SimulatedRegistry::set(Hive hive, RegistryView view, const std::string& key, const std::string& name,
                            const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[{hive, view, fold(key), fold(name)}] = value;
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
    current() = r ? std::move(r) : std::make_shared<SimulatedRegistry>();
}

}  // namespace platform
