#include "support/adb/adb_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "scene.h"

namespace testsupport {
namespace {

std::mutex& lock_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
int lock_count = 0;
int lock_fd = -1;

bool in_emulator_range(int port) { return port >= 5554 && port <= 5585; }

fs::path debian_adb() {
    for (const char* p : {"/usr/bin/adb", "/usr/lib/android-sdk/platform-tools/adb"})
        if (fs::exists(p)) return p;
    throw std::runtime_error("Debian's adb is not installed");
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

EmulatorPortsLock::EmulatorPortsLock() {
    std::lock_guard guard(lock_mutex());
    if (lock_count++ > 0) return;
    // A fixed place on purpose: every test process must find the same lock.
    const int fd = ::open("/tmp/veradin-adb-emulator-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        --lock_count;
        throw std::runtime_error("cannot open the emulator ports lock");
    }
    for (int waited = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; waited += 50) {
        if (waited > 300000) {
            ::close(fd);
            --lock_count;
            throw std::runtime_error("the emulator ports lock stayed busy for 5 minutes");
        }
        sleep_ms(50);
    }
    lock_fd = fd;
}

EmulatorPortsLock::~EmulatorPortsLock() {
    std::lock_guard guard(lock_mutex());
    if (--lock_count > 0) return;
    ::flock(lock_fd, LOCK_UN);
    ::close(lock_fd);
    lock_fd = -1;
}

AdbServer::AdbServer() : AdbServer(Options{}) {}

AdbServer::AdbServer(Options options) : options_(options), port_(free_tcp_port()) {
    leftovers::add_adb_server(port_);
    if (options_.emulator_scan) lock_ = std::make_unique<EmulatorPortsLock>();
    workdir_ = root_ / "work";
    fs::create_directories(workdir_ / "platform-tools");
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "tmp");
    fs::create_symlink(debian_adb(), adb_path());
    if (options_.enter_workdir) cwd_ = std::make_unique<ScopedCwd>(workdir_);
    export_environment();
    if (!options_.start) return;
    // The free port may be taken by another test before the server binds it: try a few.
    for (int attempt = 1;; ++attempt) {
        try {
            start();
            return;
        } catch (const std::runtime_error&) {
            if (attempt == 3) throw;
            leftovers::remove_adb_server(port_);
            port_ = free_tcp_port();
            leftovers::add_adb_server(port_);
            export_environment();
        }
    }
}

void AdbServer::export_environment() {
    while (!env_.empty()) env_.pop_back();
    if (options_.export_env)
        for (const auto& [name, value] : environment()) env_.push_back(std::make_unique<ScopedEnv>(name, value));
}

AdbServer::~AdbServer() {
    try {
        stop();
        leftovers::remove_adb_server(port_);
    } catch (...) {
    }
    cwd_.reset();
    while (!env_.empty()) env_.pop_back();
}

fs::path AdbServer::adb_path() const { return workdir_ / "platform-tools" / "adb"; }

std::vector<std::pair<std::string, std::optional<std::string>>> AdbServer::environment() const {
    std::vector<std::pair<std::string, std::optional<std::string>>> env{
        {"ANDROID_ADB_SERVER_PORT", std::to_string(port_)},
        {"HOME", (root_ / "home").string()},
        {"TMPDIR", (root_ / "tmp").string()},
    };
    env.emplace_back("ADB_EMU", options_.emulator_scan ? std::nullopt : std::optional<std::string>("0"));
    return env;
}

Run AdbServer::adb(const std::vector<std::string>& args, double timeout_seconds) const {
    std::vector<std::string> full{"-P", std::to_string(port_)};
    full.insert(full.end(), args.begin(), args.end());
    return run(adb_path(), full, workdir_, environment(), timeout_seconds);
}

void AdbServer::start() {
    const Run r = adb({"start-server"});
    if (r.exit_code != 0) throw std::runtime_error("adb start-server failed: " + r.err + r.out);
    started_ = true;
}

void AdbServer::stop() {
    // Always by its own port: a server started by the code under test is stopped too.
    adb({"kill-server"}, 60);
    started_ = false;
}

std::vector<std::pair<std::string, std::string>> AdbServer::devices() const {
    const Run r = adb({"devices"});
    std::vector<std::pair<std::string, std::string>> list;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string state = line.substr(tab + 1);
        while (!state.empty() && (state.back() == '\r' || state.back() == ' ')) state.pop_back();
        list.emplace_back(line.substr(0, tab), state);
    }
    return list;
}

bool AdbServer::wait_for(const std::string& serial, const std::string& state, double timeout_seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
    do {
        for (const auto& [s, st] : devices())
            if (s == serial && st == state) return true;
        sleep_ms(50);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

void AdbServer::connect(const std::string& endpoint) const {
    adb({"connect", endpoint});
    if (!wait_for(endpoint)) throw std::runtime_error("the server does not list " + endpoint + " as device");
}

SimDevice::SimDevice() : SimDevice(Options{}) {}

SimDevice::SimDevice(Options options) : options_(std::move(options)) { launch(); }

SimDevice::SimDevice(const AdbServer& server) : SimDevice(server, Options{}) {}

SimDevice::SimDevice(const AdbServer& server, Options options) : options_(std::move(options)) {
    launch();
    server.connect(serial());
}

SimDevice::~SimDevice() { stop(); }

void SimDevice::launch() {
    if (in_emulator_range(options_.port)) lock_ = std::make_unique<EmulatorPortsLock>();
    screen_ = options_.screen;
    if (screen_.empty()) {
        const auto size_text = options_.override_size.value_or(options_.physical_size);
        const auto x = size_text.find('x');
        screen_ = dir_ / "screen.png";
        write_file(screen_, generated_png(std::stoi(size_text.substr(0, x)), std::stoi(size_text.substr(x + 1))));
    }
    write_file(dir_ / "state.txt", "");
    write_file(trace_path(), "");

    QStringList args{"--port",     QString::number(options_.port),
                     "--trace",    QString::fromStdString(trace_path().string()),
                     "--state",    QString::fromStdString((dir_ / "state.txt").string()),
                     "--screen",   QString::fromStdString(screen_.string()),
                     "--physical-size", QString::fromStdString(options_.physical_size),
                     "--density",  QString::number(options_.density),
                     "--boot-id",  QString::fromStdString(options_.boot_id),
                     "--package",  QString::fromStdString(options_.package),
                     "--die-with-parent"};
    if (options_.override_size) args << "--override-size" << QString::fromStdString(*options_.override_size);
    if (options_.override_density) args << "--override-density" << QString::number(*options_.override_density);
    for (const auto& [k, v] : options_.extra) args << QString::fromStdString("--" + k) << QString::fromStdString(v);

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QString::fromStdString(binary("simdevice").string()), args);
    if (!process_->waitForStarted(120000)) throw std::runtime_error("simdevice does not start");
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        if (process_->state() == QProcess::NotRunning) break;
        process_->waitForReadyRead(100);
        out += process_->readAllStandardOutput().toStdString();
    }
    const std::string prefix = "listening 127.0.0.1:";
    const auto at = out.find(prefix);
    if (at == std::string::npos) {
        stop();
        throw std::runtime_error("simdevice did not start listening: " + out);
    }
    port_ = std::stoi(out.substr(at + prefix.size()));
}

void SimDevice::stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    process_.reset();
}

long long SimDevice::pid() const {
    return process_ && process_->state() != QProcess::NotRunning ? process_->processId() : 0;
}

std::string SimDevice::serial() const { return "127.0.0.1:" + std::to_string(port_); }

std::string SimDevice::emulator_serial() const { return "emulator-" + std::to_string(port_ - 1); }

std::string SimDevice::screen_png() const { return read_file(screen_); }

std::vector<std::string> SimDevice::trace_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(trace_path()));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

void SimDevice::clear_trace() const { write_file(trace_path(), ""); }

void SimDevice::set(const std::string& key, const std::string& value) const {
    const fs::path state = dir_ / "state.txt";
    std::string text = read_file(state);
    text += key + "=" + value + "\n";
    const fs::path tmp = dir_ / "state.txt.new";
    write_file(tmp, text);
    fs::rename(tmp, state);
}

std::string generated_png(int width, int height, unsigned seed) {
    return sim::generated_screen_png(sim::Size{width, height}, seed);
}

}  // namespace testsupport
