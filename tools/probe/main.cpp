// veradin-probe: runs one operation of the program from the shell, for tests
// and diagnosis. Not installed.
#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>

#include "core/console.h"
#include "core/paths.h"
#include "probe.h"

namespace probe {
namespace {
struct Entry {
    std::string usage;
    Command fn;
};
std::map<std::string, Entry>& registry() {
    static auto* r = new std::map<std::string, Entry>;
    return *r;
}
}  // namespace

Registrar::Registrar(const char* name, const char* usage, Command fn) {
    registry()[name] = Entry{usage, std::move(fn)};
}

}  // namespace probe

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    core::write_console_at_once();  // the program's lines in order with the command's own
    core::set_ocr_program_from(std::filesystem::current_path());
    auto& reg = probe::registry();
    if (argc < 2 || reg.find(argv[1]) == reg.end()) {
        std::cerr << "usage: veradin-probe COMMAND [ARGS...]\n";
        for (const auto& [name, e] : reg) std::cerr << "  " << name << " " << e.usage << "\n";
        return 2;
    }
    const auto& entry = reg.at(argv[1]);
    probe::Args args(argv + 2, argv + argc);
    try {
        const int rc = entry.fn(args);
        std::cout.flush();
        return rc;
    } catch (const probe::UsageError&) {
        std::cerr << "usage: veradin-probe " << argv[1] << " " << entry.usage << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}
