#pragma once
// A private adb server and simulated devices for tests (library veradin_testsupport_adb).
//
//   testsupport::AdbServer server;               // started on a free port
//   testsupport::SimDevice phone(server);        // simdevice, connected, listed as "device"
//   device::AdbClient client;                    // the program's own code reaches the server
//   client.device(phone.serial())->shell("wm size");
//   EXPECT_EQ(phone.trace_lines(), ...);
//
// AdbServer, for its lifetime:
//  - a temporary folder with home/, tmp/ and work/platform-tools/adb (a link to Debian's adb);
//  - the process's working directory is work/, and ANDROID_ADB_SERVER_PORT, HOME, TMPDIR and
//    ADB_EMU=0 are set for the process, so code under test that runs "platform-tools/adb" or asks
//    device::default_server_port() reaches this server and nothing else;
//  - the server is started on a free port (Options::start = false leaves that to the code under
//    test) and stopped at the end with "adb -P PORT kill-server". Port 5037 is never touched.
//    Should the test process die first, the leftovers guard stops it (support/testsupport.h).
//
// SimDevice runs build/bin/simdevice (tests/sim) on a free port with a generated screen (or the
// PNG given), a trace file and a state file; given a server it connects it ("adb connect") and
// waits until the server lists it as "device". set() changes its state while it runs (keys in
// tests/sim/device_state.h); trace_lines() are the input commands and display changes it received
// (tests/sim/device_model.h). It is killed at the end, and also when the thread that made it ends.
//
// The emulator-N form: a simdevice on an odd port from 5555 to 5585 that listens before a server
// starts with Options::emulator_scan is listed as emulator-(PORT-1). Both take a lock shared by
// every test process (EmulatorPortsLock) so that such tests never see each other's devices; also
// give their test executable the CTest property RESOURCE_LOCK kEmulatorPortsLock so that CTest
// does not run them side by side. Keep those devices off port 5555: enable_adb probes 5555 as a
// BlueStacks port in every test that uses it.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/testsupport.h"

class QProcess;

namespace testsupport {

inline constexpr const char* kEmulatorPortsLock = "adb_emulator_ports";

// Held while a test uses ports 5554 to 5585 or a server that scans them;
// blocks while another test process holds it. Re-entrant within a process.
class EmulatorPortsLock {
public:
    EmulatorPortsLock();
    ~EmulatorPortsLock();
    EmulatorPortsLock(const EmulatorPortsLock&) = delete;
    EmulatorPortsLock& operator=(const EmulatorPortsLock&) = delete;
};

class AdbServer {
public:
    struct Options {
        bool start = true;           // false: everything prepared, the server not started
        bool emulator_scan = false;  // true: ADB_EMU unset, the server lists emulator-N devices
        bool export_env = true;      // set the variables above for this process
        bool enter_workdir = true;   // make work/ the working directory
    };

    AdbServer();
    explicit AdbServer(Options options);
    ~AdbServer();
    AdbServer(const AdbServer&) = delete;
    AdbServer& operator=(const AdbServer&) = delete;

    int port() const { return port_; }
    const fs::path& workdir() const { return workdir_; }
    // work/platform-tools/adb
    fs::path adb_path() const;

    void start();
    void stop();

    // "adb -P PORT ARGS..." with this server's environment, run in work/.
    Run adb(const std::vector<std::string>& args, double timeout_seconds = 120) const;
    // (serial, state) pairs as "adb devices" lists them.
    std::vector<std::pair<std::string, std::string>> devices() const;
    // Waits until the server lists `serial` in `state`; false after the bound,
    // which only a failing test reaches, also on a slow machine.
    bool wait_for(const std::string& serial, const std::string& state = "device", double timeout_seconds = 120) const;
    // "adb connect ENDPOINT", then wait_for(ENDPOINT); throws when it does not come.
    void connect(const std::string& endpoint) const;

    // The environment a program needs to reach this server.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment() const;

private:
    void export_environment();

    Options options_;
    TempDir root_;
    fs::path workdir_;
    int port_;
    bool started_ = false;
    std::unique_ptr<EmulatorPortsLock> lock_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::unique_ptr<ScopedCwd> cwd_;
};

class SimDevice {
public:
    struct Options {
        int port = 0;  // 0: a free port
        std::string physical_size = "540x960";
        std::optional<std::string> override_size{};
        int density = 160;
        std::optional<int> override_density{};
        std::string boot_id = "11111111-2222-4333-8444-555555555555";
        std::string package = "com.example.game";
        fs::path screen{};  // a PNG; empty: a generated picture of the screen size
        // Further "--key value" arguments of simdevice: {"crlf", "1"}, {"hang", "1"} ...
        std::vector<std::pair<std::string, std::string>> extra{};
    };

    explicit SimDevice(Options options);
    SimDevice();
    // Started, connected to the server and listed there as "device".
    explicit SimDevice(const AdbServer& server);
    SimDevice(const AdbServer& server, Options options);
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    int port() const { return port_; }
    // The simdevice process's id (it owns the listening socket), 0 once stopped.
    long long pid() const;
    // "127.0.0.1:PORT"
    std::string serial() const;
    // "emulator-(PORT-1)", the serial a scanning server gives it.
    std::string emulator_serial() const;

    // The PNG bytes it serves.
    std::string screen_png() const;
    fs::path trace_path() const { return dir_ / "trace.txt"; }
    std::vector<std::string> trace_lines() const;
    void clear_trace() const;

    // Writes key=value into its state file; the device uses it from its next command on.
    void set(const std::string& key, const std::string& value) const;

    void stop();

private:
    void launch();

    Options options_;
    TempDir dir_;
    int port_ = 0;
    fs::path screen_;
    std::unique_ptr<EmulatorPortsLock> lock_;
    std::unique_ptr<QProcess> process_;
};

// A PNG of the given size as simdevice generates it (seeded, deterministic).
std::string generated_png(int width, int height, unsigned seed = 1);

}  // namespace testsupport
