#pragma once
// Subcommands of veradin-probe register themselves with VERADIN_PROBE.
#include <functional>
#include <string>
#include <vector>

namespace probe {

using Args = std::vector<std::string>;
using Command = std::function<int(const Args&)>;

struct Registrar {
    Registrar(const char* name, const char* usage, Command fn);
};

// Thrown for wrong arguments; main prints the usage line and exits 2.
struct UsageError {};

}  // namespace probe

#define VERADIN_PROBE_CAT2(a, b) a##b
#define VERADIN_PROBE_CAT(a, b) VERADIN_PROBE_CAT2(a, b)
#define VERADIN_PROBE(name, usage, fn) \
    static const ::probe::Registrar VERADIN_PROBE_CAT(probe_registrar_, __LINE__)(name, usage, fn)
