#pragma once
// A very small test harness for checks that run both here and, built with
// mingw-w64, under wine, where no GoogleTest is at hand. A check is a function;
// CHECK and CHECK_EQ record a failure with its place and go on.
//
//   CHECK_CASE(PathWalkFindsANonAsciiFolder) { CHECK_EQ(a, b); }
//
// The program runs every case (or those whose names contain its argument) and
// exits non-zero when any failed.
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

namespace check {

void add_case(const char* name, void (*fn)());
void fail(const char* file, int line, const std::string& what);
int run(int argc, char** argv);

struct Registrar {
    Registrar(const char* name, void (*fn)()) { add_case(name, fn); }
};

template <typename A, typename B>
void equal(const A& a, const B& b, const char* a_text, const char* b_text, const char* file, int line) {
    if (a == b) return;
    std::ostringstream s;
    s << a_text << " == " << b_text << "\n      left:  " << a << "\n      right: " << b;
    fail(file, line, s.str());
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The sentence of the program's error that `fn` throws, or "(no error)".
std::string error_of(const std::function<void()>& fn);

// Writes a file (and its folders); executable where files carry that bit.
void write_file(const std::filesystem::path& p, const std::string& bytes);
std::string read_file(const std::filesystem::path& p);

}  // namespace check

#define CHECK_CASE(name)                                          \
    static void name();                                           \
    static const check::Registrar name##_registrar(#name, name); \
    static void name()
#define CHECK(cond) \
    ((cond) ? void() : check::fail(__FILE__, __LINE__, "CHECK(" #cond ")"))
#define CHECK_EQ(a, b) check::equal((a), (b), #a, #b, __FILE__, __LINE__)
