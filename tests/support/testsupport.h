#pragma once
// Helpers shared by the test suites: temporary folders, the build's programs,
// running a program and reading what it wrote.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.h"

namespace testsupport {

namespace fs = std::filesystem;

// What gtest captured on standard output or error since CaptureStdout or
// CaptureStderr, once the program's diagnostic lines said so far are written.
std::string captured_stdout();
std::string captured_stderr();

// What this test process would leave behind if it died without running its
// destructors (a crash, an abort, a time-out's kill): a guard process
// (test-leftovers-guard) removes the folders and stops the adb servers still
// listed once the process has gone. TempDir and AdbServer list themselves.
namespace leftovers {
void add_dir(const fs::path& dir);
void remove_dir(const fs::path& dir);
void add_adb_server(int port);
void remove_adb_server(int port);
}  // namespace leftovers

// A fresh folder under the system's temporary folder, removed at the end (and
// by the guard when the process dies first).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& p) const { return path_ / p; }

private:
    fs::path path_;
};

// Makes a file or folder immutable for the lifetime of the object, so that not
// even root may write it (or create files in the folder), as a user without
// administrator rights meets a file under ProgramData. Throws when the file
// system has no such flag.
class Unwritable {
public:
    explicit Unwritable(const fs::path& path);
    ~Unwritable();
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;

private:
    fs::path path_;
};

// The emulator store's lock held as another program holds it (a lock of its
// own on "<store>.lock"), for the lifetime of the object.
class HeldStoreLock {
public:
    explicit HeldStoreLock(const fs::path& store);
    ~HeldStoreLock();
    HeldStoreLock(const HeldStoreLock&) = delete;
    HeldStoreLock& operator=(const HeldStoreLock&) = delete;

private:
    int fd_;
};

// What keeps the emulator store from being read at once, as a user meets it,
// for the lifetime of the object or until release():
//  - HeldCopy: emulator.json is gone and its only copy, a write's temporary
//    file "emulator.json.tmp.77.0", cannot be read (a scanner holds it);
//  - LockedWhileMissing: emulator.json is gone beside a temporary file that is
//    no whole store, and another program holds the store's lock;
//  - ThreadWaitingForLock: another program holds the lock, and a thread of this
//    program runs `write` (a store write), which waits for it meanwhile.
// release() lets go: the copy reads again, or the lock is free (the writer
// has finished then); emulator.json is as it was before, but for the writer's work.
class StoreObstacle {
public:
    enum Kind { HeldCopy, LockedWhileMissing, ThreadWaitingForLock };
    StoreObstacle(Kind kind, const fs::path& store, std::function<void()> write = {});
    ~StoreObstacle();
    StoreObstacle(const StoreObstacle&) = delete;
    StoreObstacle& operator=(const StoreObstacle&) = delete;
    // ThreadWaitingForLock: whether the writer holds the store (waiting) now.
    bool writer_waiting() const;
    void release();

private:
    Kind kind_;
    fs::path store_;
    fs::path copy_;
    std::string before_;
    std::unique_ptr<HeldStoreLock> lock_;
    std::thread writer_;
    bool released_ = false;
};

// A pipe whose buffer is full and that nobody reads: the next write to it
// blocks, as a write to a console whose text the user is selecting, or to a
// reader that stopped, does. Both ends close with the object.
class FullPipe {
public:
    FullPipe();
    ~FullPipe();
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;
    int write_end() const { return write_; }
    // Reads again until `text` has come through past the filling, or `seconds`
    // pass; answers what came past the filling.
    std::string read_until(const std::string& text, double seconds);

private:
    int read_ = -1;
    int write_ = -1;
    size_t filling_ = 0;
    std::string got_;
};

// Standard output and error both on `fd` for the object's life: the lines said
// before go to the old ones first, and the old ones come back at its end.
class StandardStreamsOn {
public:
    explicit StandardStreamsOn(int fd);
    ~StandardStreamsOn();
    StandardStreamsOn(const StandardStreamsOn&) = delete;
    StandardStreamsOn& operator=(const StandardStreamsOn&) = delete;

private:
    int out_;
    int err_;
};

// The status of the child `pid` once it ended, when it ends within `seconds`;
// else it is ended by its pid (SIGKILL) and no value comes.
std::optional<int> wait_for_child(int pid, double seconds);

// Changes the working directory for the lifetime of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& dir);
    ~ScopedCwd();

private:
    fs::path previous_;
};

// Sets (or with no value unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> previous_;
};

fs::path build_dir();
fs::path source_dir();
// A program of the build: build_dir()/bin/NAME.
fs::path binary(const std::string& name);

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& bytes);
// Writes an executable shell script.
void write_script(const fs::path& p, const std::string& body);

struct Run {
    int exit_code = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

// Runs a program (no shell) in `cwd` with extra environment, bounded.
Run run(const fs::path& program, const std::vector<std::string>& args,
        const std::optional<fs::path>& cwd = std::nullopt,
        const std::vector<std::pair<std::string, std::optional<std::string>>>& env = {},
        double timeout_seconds = 60);

// `png` with the size in its header changed to width x height: what a hostile
// device or file gives to make a decoder allocate a huge image.
std::string png_claiming(std::string png, std::uint32_t width, std::uint32_t height);

// A TCP port on 127.0.0.1 that nobody listens on at the moment of the call.
int free_tcp_port();

// A program clock that moves only when something sleeps: a wait costs no real
// time and its length is exact, however busy the machine is; the time between
// two events is exactly the waits between them.
class VirtualClock : public core::Clock {
public:
    double now() override;
    void sleep(double seconds) override;

private:
    std::mutex mutex_;
    double t_ = 100000;
};

}  // namespace testsupport
