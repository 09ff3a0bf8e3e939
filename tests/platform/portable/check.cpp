/*
 * Cases enter a shared list before main starts, through static Registrar objects that call
 * add_case. run walks that list, calls the cases matching the optional filter and turns the result
 * into the exit code. A failed check doesn't stop its case: fail prints the place and raises a
 * shared count, which run compares before and after each case. The other functions give cases
 * temporary folders, raw file contents and error text to compare.
 */
#include "check.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <vector>

#include "core/errors.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace check {
namespace fs = std::filesystem;

namespace {

struct Case {
    const char* name;
    void (*fn)();
};

// Built on first use, because registrars in other source files may run before this file's own
// statics are initialised.
std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

int failures = 0;

int process_id() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

}  // namespace

void add_case(const char* name, void (*fn)()) { cases().push_back({name, fn}); }

void fail(const char* file, int line, const std::string& what) {
    ++failures;
    std::cout << "    " << fs::path(file).filename().string() << ":" << line << ": " << what << std::endl;
}

int run(int argc, char** argv) {
    const std::string filter = argc > 1 ? argv[1] : "";
    int failed_cases = 0;
    int ran = 0;
    for (const auto& c : cases()) {
        if (!filter.empty() && std::string(c.name).find(filter) == std::string::npos) continue;
        ++ran;
        // A case with three failed checks raises failures by 3 but failed_cases by 1.
        const int before = failures;
        const auto start = std::chrono::steady_clock::now();
        try {
            c.fn();
        } catch (const std::exception& e) {
            // The exception ends this case only; the printed line is this one, not the place of
            // the throw.
            fail(__FILE__, __LINE__, std::string("exception: ") + e.what());
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const bool ok = failures == before;
        failed_cases += ok ? 0 : 1;
        std::cout << (ok ? "ok     " : "FAILED ") << c.name << " (" << static_cast<int>(ms) << " ms)" << std::endl;
    }
    std::cout << ran - failed_cases << " of " << ran << " checks passed" << std::endl;
    // A filter that matches no name leaves ran at 0 and exits with 1, so a mistyped name can't
    // pass.
    return failed_cases == 0 && ran > 0 ? 0 : 1;
}

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    // The process id separates programs running side by side, the counter separates folders within
    // one.
    path_ = fs::temp_directory_path() /
            ("veradin-check-" + std::to_string(process_id()) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    // With an error code, a failed removal doesn't throw out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
}

// Exceptions other than core::Error pass through to run, which fails the case.
std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const core::Error& e) {
        return e.what();
    }
    return "(no error)";
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return "(cannot open)";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace check

int main(int argc, char** argv) {
    // --crash: a crash on purpose, to show that a crashing test ends at once.
    if (argc > 1 && std::string(argv[1]) == "--crash") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    return check::run(argc, argv);
}
