#include "device/bluestacks_ports.h"

#include <QRegularExpression>
#include <QString>

#include <exception>
#include <fstream>
#include <set>
#include <sstream>

#include "core/console.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/program.h"
#include "device/adb.h"
#include "device/adb_protocol.h"
#include "device/tcp.h"

namespace device {
namespace fs = std::filesystem;

namespace {

// Decimal digits as a number, leading zeros allowed; none past six digits
// (every such number is too large for a port anyway).
std::optional<long> decimal(const std::string& digits) {
    size_t start = 0;
    while (start + 1 < digits.size() && digits[start] == '0') ++start;
    if (digits.empty() || digits.size() - start > 6) return std::nullopt;
    long n = 0;
    for (size_t i = start; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
        n = n * 10 + (digits[i] - '0');
    }
    return n;
}

std::optional<int> as_port(std::optional<long> n) {
    if (!n || *n < 1 || *n > 65535) return std::nullopt;
    return static_cast<int>(*n);
}

}  // namespace

std::optional<int> local_adb_port(const std::string& serial) {
    static const QRegularExpression emulator(QStringLiteral("\\Aemulator-([0-9]+)\\z"));
    static const QRegularExpression loopback(
        QStringLiteral("\\A(?:127\\.0\\.0\\.1|localhost|\\[::1\\]):([0-9]+)\\z"));
    const QString s = QString::fromStdString(serial);
    if (auto m = emulator.match(s); m.hasMatch()) {
        const auto n = decimal(m.captured(1).toStdString());
        return as_port(n ? std::optional<long>(*n + 1) : std::nullopt);
    }
    if (auto m = loopback.match(s); m.hasMatch()) return as_port(decimal(m.captured(1).toStdString()));
    return std::nullopt;
}

void start_adb_server(int port) {
    const fs::path adb = core::adb_program();
    const std::string port_text = std::to_string(port);
    core::RunOptions options;
    options.timeout = 15;
    core::ProgramResult result;
    try {
        result = core::run_program(adb, {"-P", port_text, "start-server"}, options);
    } catch (const core::ExternalProgramError&) {
        std::throw_with_nested(core::RuntimeError("ADB server startup timed out on port " + port_text + "."));
    } catch (const core::OsError& e) {
        std::string reason = e.what();
        const std::string prefix = "Cannot run " + adb.string() + ": ";
        if (reason.rfind(prefix, 0) == 0) reason = reason.substr(prefix.size());
        std::throw_with_nested(core::RuntimeError("Cannot launch " + adb.string() + ": " + reason));
    }
    if (result.exit_code == 0) return;

    std::string details;
    for (const std::string* part : {&result.err, &result.out}) {
        // The system's code page, as the program writes it.
        const std::string text =
            QString::fromLocal8Bit(part->data(), static_cast<qsizetype>(part->size())).trimmed().toStdString();
        if (text.empty()) continue;
        if (!details.empty()) details += "\n";
        details += text;
    }
    if (details.empty()) details = "ADB returned no diagnostic output.";
    const std::string sentence =
        "ADB server startup failed on port " + port_text + " (exit " + std::to_string(result.exit_code) + "): " + details;
    try {
        throw core::ExternalProgramError(core::ExternalProgramError::Kind::NonZeroExit,
                                         "Command '" + core::command_text(adb, {"-P", port_text, "start-server"}) +
                                             "' returned non-zero exit status " + std::to_string(result.exit_code) + ".",
                                         result.exit_code, result.out + result.err);
    } catch (const core::ExternalProgramError&) {
        std::throw_with_nested(core::RuntimeError(sentence));
    }
}

std::vector<int> adb_ports_in_config(const std::string& bytes) {
    std::string raw = bytes;
    if (raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
    QString text = QString::fromStdString(utf8_text(raw));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    static const QRegularExpression line(
        QStringLiteral("^\\s*bst\\.instance\\.[^.]+\\.(?:adb_port|status\\.adb_port)\\s*=\\s*\"?([0-9]+)\"?\\s*$"),
        QRegularExpression::MultilineOption);
    std::set<int> ports;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto port = as_port(decimal(it.next().captured(1).toStdString()));
        if (port && *port != 5037) ports.insert(*port);
    }
    return {ports.begin(), ports.end()};
}

std::vector<int> bluestacks_adb_ports() {
    std::set<int> ports{5555};
    for (const auto& path : bluestacks_config_paths()) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (in.bad()) continue;
        for (int p : adb_ports_in_config(bytes.str())) ports.insert(p);
    }
    return {ports.begin(), ports.end()};
}

void connect_bluestacks(AdbClient& client) {
    std::set<std::string> listed;
    try {
        for (const auto& d : client.devices()) listed.insert(d->serial());
    } catch (...) {
        listed.clear();
    }
    for (int port : bluestacks_adb_ports()) {
        const std::string endpoint = "127.0.0.1:" + std::to_string(port);
        if (listed.count(endpoint) || listed.count("emulator-" + std::to_string(port - 1))) continue;
        if (!tcp_port_open("127.0.0.1", port, 0.2)) continue;
        core::RunOptions options;
        options.timeout = 3;
        options.check = true;
        try {
            core::run_program(core::adb_program(), {"connect", endpoint}, options);
        } catch (const core::OsError&) {
            continue;
        } catch (const std::exception& e) {
            core::say("[ADB] Could not connect to " + endpoint + ": " + e.what());
        }
    }
}

}  // namespace device
