// Starting the server, finding BlueStacks configuration files and ports, and
// attaching the ports, with fake adb programs where the real one cannot fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>

#include "core/errors.h"
#include "device/adb.h"
#include "device/bluestacks_ports.h"
#include "helpers.h"
#include "platform/registry.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A working folder whose platform-tools/adb is the given script; the process works in it.
struct FakeAdbDir {
    // `cwd` is built from `dir.path()`, so the process is already inside the folder when the
    // script is written. Code under test that runs the relative path platform-tools/adb then finds
    // this script.
    explicit FakeAdbDir(const std::string& body) : cwd(dir.path()) {
        testsupport::write_script(dir / "platform-tools" / "adb", body);
    }
    // Scripts append to a plain `adb.log`, which lands here because they run with this folder as
    // their working folder.
    fs::path log() const { return dir / "adb.log"; }
    // Scripts that log with `echo "$@"` write one line per run, arguments joined by spaces, so
    // each element stands for one adb invocation in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(testsupport::read_file(log()));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Must stay declared before `cwd`: members are destroyed in reverse, so the process leaves the
    // folder before the folder object goes away.
    TempDir dir;
    testsupport::ScopedCwd cwd;
};

// Swaps the process-wide registry for an empty simulated one. The destructor sets null rather than
// putting back an earlier registry, so two of these must not be nested.
struct ScopedRegistry {
    ScopedRegistry() : reg(std::make_shared<platform::SimulatedRegistry>()) { platform::set_registry(reg); }
    ~ScopedRegistry() { platform::set_registry(nullptr); }
    std::shared_ptr<platform::SimulatedRegistry> reg;
};

// Turns the outcome into a string the tests can compare whole. Only `core::RuntimeError` is
// caught; another exception type would escape and fail the calling test.
std::string start_error(const std::string& script, int port) {
    FakeAdbDir adb(script);
    try {
        device::start_adb_server(port);
    } catch (const core::RuntimeError& e) {
        return e.what();
    }
    return "no error";
}

TEST(StartAdbServer, FailureSentences) {
    EXPECT_EQ(start_error("exit 1\n", 5038),
              "ADB server startup failed on port 5038 (exit 1): ADB returned no diagnostic output.");
    // stderr comes first although stdout was written first, and the final newline is trimmed:
    // "y\n" and "x\n" become "x\ny".
    EXPECT_EQ(start_error("echo y; echo x >&2; exit 3\n", 5039),
              "ADB server startup failed on port 5039 (exit 3): x\ny");
    // Output made only of blanks and newlines on both streams counts as no output.
    EXPECT_EQ(start_error("printf '  \\n\\n'; printf ' \\n' >&2; exit 1\n", 5040),
              "ADB server startup failed on port 5040 (exit 1): ADB returned no diagnostic output.");
    EXPECT_EQ(start_error("echo started; exit 0\n", 5041), "no error");
}

TEST(StartAdbServer, RunsTheProgramWithThePortAndKeepsTheCause) {
    FakeAdbDir adb("echo \"$@\" >> adb.log; echo boom >&2; exit 2\n");
    try {
        device::start_adb_server(5042);
        FAIL() << "no error";
    } catch (const core::RuntimeError& e) {
        // `rethrow_if_nested` does nothing when no cause is attached, so this check also fails if
        // the original error was dropped.
        EXPECT_THROW(std::rethrow_if_nested(e), core::ExternalProgramError);
    }
    EXPECT_EQ(adb.calls(), std::vector<std::string>{"-P 5042 start-server"});
}

TEST(StartAdbServer, MissingProgram) {
    TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    try {
        device::start_adb_server(5043);
        FAIL() << "no error";
    } catch (const core::RuntimeError& e) {
        // A program that cannot be started gets its own sentence, without port or exit code, and
        // its cause is an `OsError` rather than an `ExternalProgramError`.
        EXPECT_THAT(e.what(), StartsWith("Cannot launch " + fs::path("platform-tools/adb").string() + ": "));
        EXPECT_THROW(std::rethrow_if_nested(e), core::OsError);
    }
}

TEST(BlueStacksPaths, ProgramDataThenRegistryInOrderWithoutRepeats) {
    TempDir data;
    ScopedEnv programdata("PROGRAMDATA", data.path().string());
    ScopedEnv var("VERADIN_BS_ROOT", "/bs");
    ScopedRegistry r;
    using platform::Hive;
    using platform::RegistryView;
    // Stored first but expected last, which shows that the result follows a fixed search order and
    // not the order in which values were set.
    r.reg->set(Hive::CurrentUser, RegistryView::Bits32, "SOFTWARE\\BlueStacks_msi5", "UserDefinedDir", "/cu32");
    // The variable is expanded before use: with VERADIN_BS_ROOT set to /bs this yields /bs/Nxt.
    r.reg->set(Hive::LocalMachine, RegistryView::Bits64, "SOFTWARE\\BlueStacks_nxt", "UserDefinedDir", "%VERADIN_BS_ROOT%/Nxt");
    // An empty directory value must add no path at all.
    r.reg->set(Hive::LocalMachine, RegistryView::Bits64, "SOFTWARE\\BlueStacks", "UserDefinedDir", "");
    // Names the same folder as /bs/Nxt once case and the trailing dot are ignored, so it is
    // dropped and the first spelling stays. The doubled slashes in the next value are dropped
    // likewise.
    r.reg->set(Hive::LocalMachine, RegistryView::Bits32, "SOFTWARE\\BlueStacks", "UserDefinedDir", "/BS/NXT/.");
    r.reg->set(Hive::CurrentUser, RegistryView::Bits64, "SOFTWARE\\BlueStacks_nxt", "UserDefinedDir", "//bs//nxt");
    r.reg->set(Hive::CurrentUser, RegistryView::Bits64, "SOFTWARE\\Other", "UserDefinedDir", "/other");

    const std::vector<fs::path> expected = {
        data / "BlueStacks_nxt" / "bluestacks.conf", data / "BlueStacks" / "bluestacks.conf",
        data / "BlueStacks_msi5" / "bluestacks.conf", fs::path("/bs/Nxt/bluestacks.conf"),
        fs::path("/cu32/bluestacks.conf"),
    };
    EXPECT_EQ(device::bluestacks_config_paths(), expected);
}

TEST(BlueStacksPaths, ProgramDataUnsetOrEmpty) {
    ScopedRegistry r;
    {
        // `nullopt` removes the variable, which selects the C:\ProgramData default. An empty value
        // is different: it is used as it is and leaves a relative path.
        ScopedEnv programdata("PROGRAMDATA", std::nullopt);
        EXPECT_EQ(device::bluestacks_config_paths().front(), fs::path("C:\\ProgramData") / "BlueStacks_nxt" / "bluestacks.conf");
    }
    ScopedEnv programdata("PROGRAMDATA", "");
    EXPECT_EQ(device::bluestacks_config_paths().front(), fs::path("BlueStacks_nxt") / "bluestacks.conf");
}

TEST(BlueStacksPorts, ReadFromEveryFileThatCanBeRead) {
    TempDir data;
    ScopedEnv programdata("PROGRAMDATA", data.path().string());
    ScopedRegistry r;
    // With no configuration file to read, the answer is the single default port 5555.
    EXPECT_EQ(device::bluestacks_adb_ports(), std::vector<int>{5555});

    testsupport::write_file(data / "BlueStacks_nxt" / "bluestacks.conf",
                            "bst.instance.Pie64.adb_port=\"5555\"\nbst.instance.Pie64_1.status.adb_port=\"5565\"\n");
    fs::create_directories(data / "BlueStacks" / "bluestacks.conf");  // a folder: skipped
    // Covers a byte order mark, CRLF line ends and port 5037, adb's own default server port, which
    // must not be reported. The literal is split after \xBF because the following b would
    // otherwise be read as another hex digit.
    testsupport::write_file(data / "elsewhere" / "bluestacks.conf",
                            "\xEF\xBB\xBF" "bst.instance.Rvc64.adb_port=\"5575\"\r\nbst.instance.X.adb_port=\"5037\"\r\n");
    r.reg->set(platform::Hive::CurrentUser, platform::RegistryView::Bits64, "SOFTWARE\\BlueStacks_nxt",
               "UserDefinedDir", (data / "elsewhere").string());
    EXPECT_EQ(device::bluestacks_adb_ports(), (std::vector<int>{5555, 5565, 5575}));
}

// Attaching: which ports get "adb connect", against a scripted server list.
class ConnectBlueStacks : public ::testing::Test {
protected:
    // The handlers do nothing, since these servers only have to accept a connection to count as
    // listening.
    ConnectBlueStacks()
        : programdata_("PROGRAMDATA", data_.path().string()),
          listed_a_([](int) {}),
          listed_b_([](int) {}),
          by_localhost_([](int) {}) {
        closed_port_ = testsupport::free_tcp_port();
        ports_ = {listed_a_.port(), listed_b_.port(), closed_port_, by_localhost_.port()};
        std::string conf;
        for (size_t i = 0; i < ports_.size(); ++i)
            conf += "bst.instance.I" + std::to_string(i) + ".adb_port=\"" + std::to_string(ports_[i]) + "\"\n";
        testsupport::write_file(data_ / "BlueStacks_nxt" / "bluestacks.conf", conf);
    }

    // The endpoints among ours that got "connect".
    std::set<std::string> connected(const FakeAdbDir& adb) const {
        // Calls for other ports are ignored, and a set hides order and repeats. `substr(8)` cuts
        // off "connect ", leaving the endpoint.
        std::set<std::string> out;
        for (const auto& call : adb.calls())
            for (int p : ports_)
                if (call == "connect 127.0.0.1:" + std::to_string(p)) out.insert(call.substr(8));
        return out;
    }

    static std::string ep(int port) { return "127.0.0.1:" + std::to_string(port); }

    // `data_` has to come before `programdata_`, whose initialiser reads its path.
    TempDir data_;
    ScopedEnv programdata_;
    ScopedRegistry registry_;
    devtest::FakeHostServer listed_a_, listed_b_, by_localhost_;
    int closed_port_;
    std::vector<int> ports_;
};

TEST_F(ConnectBlueStacks, SkipsListedEndpointsInEitherFormAndPortsWithoutListener) {
    // An emulator serial carries the console port, one below the adb port, so emulator-5554 would
    // cover port 5555. The offline entry still counts as listed, while the localhost spelling does
    // not match 127.0.0.1.
    const std::string list = ep(listed_a_.port()) + "\tdevice\nemulator-" + std::to_string(listed_b_.port() - 1) +
                             "\toffline\nlocalhost:" + std::to_string(by_localhost_.port()) + "\tdevice\n";
    // Atomic because the handler must run on another thread while this one waits for the reply.
    std::atomic<int> requests = 0;
    devtest::FakeHostServer server([&](int fd) {
        ++requests;
        if (devtest::FakeHostServer::read_request(fd) == "host:devices")
            devtest::FakeHostServer::send_all(fd, devtest::FakeHostServer::counted(list));
    });
    FakeAdbDir adb("echo \"$@\" >> adb.log\n");
    device::AdbClient client("127.0.0.1", server.port());
    device::connect_bluestacks(client);
    EXPECT_EQ(connected(adb), std::set<std::string>{ep(by_localhost_.port())});
    EXPECT_EQ(requests, 1);  // the list is read once
}

TEST_F(ConnectBlueStacks, ServerDownProbesEveryPort) {
    FakeAdbDir adb("echo \"$@\" >> adb.log\n");
    // Nothing listens on the client's port, so no device list can be had and no port is skipped as
    // listed. The closed port is still left out, as it has no listener.
    device::AdbClient client("127.0.0.1", testsupport::free_tcp_port());
    device::connect_bluestacks(client);
    EXPECT_EQ(connected(adb),
              (std::set<std::string>{ep(listed_a_.port()), ep(listed_b_.port()), ep(by_localhost_.port())}));
}

TEST_F(ConnectBlueStacks, FailedConnectIsPrintedAndMissingAdbIsQuiet) {
    device::AdbClient client("127.0.0.1", testsupport::free_tcp_port());
    {
        // Each connect fails here, which must be reported on stdout with endpoint and exit status
        // but not thrown.
        FakeAdbDir adb("exit 1\n");
        testing::internal::CaptureStdout();
        EXPECT_NO_THROW(device::connect_bluestacks(client));
        const std::string out = testsupport::captured_stdout();
        EXPECT_THAT(out, HasSubstr("[ADB] Could not connect to " + ep(listed_a_.port()) + ": "));
        EXPECT_THAT(out, HasSubstr("exit status 1"));
    }
    // The listeners are still open, so ports remain to be attached, but this folder holds no adb.
    // Unlike `start_adb_server`, which throws in that case, attaching stays silent.
    TempDir empty;
    testsupport::ScopedCwd cwd(empty.path());
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(device::connect_bluestacks(client));
    EXPECT_EQ(testsupport::captured_stdout(), "");
}

}  // namespace
