#include "core/program.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cerrno>
#include <chrono>

#include "core/errors.h"

namespace core {
namespace {

QStringList to_qt(const std::vector<std::string>& args) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(args.size()));
    for (const auto& a : args) list << QString::fromStdString(a);
    return list;
}

QString native(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

std::string command_text(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::string text = program.string();
    for (const auto& a : args) text += " " + a;
    return text;
}

ProgramResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const RunOptions& options) {
    QProcess process;
    process.setProgram(native(program));
    process.setArguments(to_qt(args));
    if (options.working_directory) process.setWorkingDirectory(native(*options.working_directory));
    if (!options.environment.empty()) {
        auto env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : options.environment) {
            if (value)
                env.insert(QString::fromStdString(name), QString::fromStdString(*value));
            else
                env.remove(QString::fromStdString(name));
        }
        process.setProcessEnvironment(env);
    }
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        const auto reason = process.errorString().toStdString();
        throw OsError("Cannot run " + program.string() + ": " + reason, ENOENT);
    }
    if (!options.input.empty())
        process.write(options.input.data(), static_cast<qint64>(options.input.size()));
    process.closeWriteChannel();

    const int bound_ms =
        options.timeout ? static_cast<int>(std::max(0.0, *options.timeout) * 1000.0) : -1;
    const auto timed_out = [&] {
        process.kill();
        process.waitForFinished(5000);
        throw ExternalProgramError(ExternalProgramError::Kind::Timeout,
                                   "Command '" + command_text(program, args) + "' timed out after " +
                                       seconds_text(options.timeout.value_or(0)) + " seconds");
    };
    ProgramResult result;
    if (!options.max_output) {
        if (!process.waitForFinished(bound_ms) && process.state() != QProcess::NotRunning) timed_out();
    } else {
        // Read as the output comes, so that a program that writes without end
        // is ended at the limit instead of filling memory.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
        for (;;) {
            const bool finished = process.waitForFinished(20);
            result.out += process.readAllStandardOutput().toStdString();
            result.err += process.readAllStandardError().toStdString();
            if (result.out.size() + result.err.size() > *options.max_output) {
                process.kill();
                process.waitForFinished(5000);
                throw RuntimeError("Command '" + command_text(program, args) + "' wrote more than " +
                                   std::to_string(*options.max_output >> 20) + " MB; it was ended.");
            }
            if (finished || process.state() == QProcess::NotRunning) break;
            if (bound_ms >= 0 && std::chrono::steady_clock::now() >= end) timed_out();
        }
    }
    result.out += process.readAllStandardOutput().toStdString();
    result.err += process.readAllStandardError().toStdString();
    if (process.exitStatus() == QProcess::CrashExit)
        result.exit_code = -1;
    else
        result.exit_code = process.exitCode();

    if (options.check && result.exit_code != 0)
        throw ExternalProgramError(ExternalProgramError::Kind::NonZeroExit,
                                   "Command '" + command_text(program, args) +
                                       "' returned non-zero exit status " +
                                       std::to_string(result.exit_code) + ".",
                                   result.exit_code, result.out + result.err);
    return result;
}

long long start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::optional<std::filesystem::path>& working_directory) {
    qint64 pid = 0;
    const QString dir = working_directory ? native(*working_directory) : QString();
    if (!QProcess::startDetached(native(program), to_qt(args), dir, &pid))
        throw OsError("Cannot run " + program.string(), ENOENT);
    return pid;
}

}  // namespace core
