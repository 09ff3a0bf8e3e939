#pragma once
// Registry values, read the way the program needs them: text values under
// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, in the 64- or 32-bit view.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace platform {

enum class Hive { LocalMachine, CurrentUser };
enum class RegistryView { Bits64, Bits32 };

class Registry {
public:
    virtual ~Registry() = default;
    // The text of value `name` under `key` (e.g. "SOFTWARE\\BlueStacks_nxt"), UTF-8;
    // no value when the key or value is missing, not text, or cannot be read.
    virtual std::optional<std::string> read_string(Hive hive, RegistryView view, const std::string& key,
                                                   const std::string& name) = 0;
};

// A registry held in memory: what Linux builds use, filled by tests or by the
// simulated desktop's description.
class SimulatedRegistry : public Registry {
public:
    std::optional<std::string> read_string(Hive hive, RegistryView view, const std::string& key,
                                           const std::string& name) override;
    void set(Hive hive, RegistryView view, const std::string& key, const std::string& name,
             const std::string& value);
    void clear();

private:
    std::mutex mutex_;
    std::map<std::tuple<Hive, RegistryView, std::string, std::string>, std::string> values_;
};

// The process's registry: the real one on Windows, a SimulatedRegistry elsewhere.
std::shared_ptr<Registry> registry();
// Tests (and the simulated desktop) put their own in place.
void set_registry(std::shared_ptr<Registry> r);

}  // namespace platform
