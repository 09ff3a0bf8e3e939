#include "device/adb_command.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "core/errors.h"
#include "core/paths.h"
#include "core/program.h"
#include "device/adb_protocol.h"
#include "device/png_header.h"

namespace device {

std::vector<std::string> build_command(const std::filesystem::path& program_path,
                                       const std::vector<std::string>& args) {
    std::vector<std::string> command{program_path.string()};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::string emulator_adb(const std::string& serial, const std::vector<std::string>& args, bool binary) {
    require_serial(serial);
    // The serial travels as one argument of its own: no shell ever sees it.
    std::vector<std::string> argv{"-s", serial};
    argv.insert(argv.end(), args.begin(), args.end());
    core::RunOptions options;
    options.timeout = 5;
    options.check = true;
    // A device that answers without end must not fill memory.
    options.max_output = binary ? kMaxScreenshotBytes : kMaxShellAnswerBytes;
    const auto result = core::run_program(core::adb_program(), argv, options);
    if (binary) return result.out;

    const std::string out = utf8_text(result.out);
    const std::string text = out + utf8_text(result.err);
    static const QRegularExpression phrases(
        QStringLiteral("error:|exception|permission denied|not found|unknown command"),
        QRegularExpression::CaseInsensitiveOption);
    const QString joined = QString::fromStdString(text);
    if (phrases.match(joined).hasMatch()) throw core::RuntimeError(joined.trimmed().toStdString());
    return out;
}

std::optional<std::string> parse_foreground_package(const std::string& dumpsys_output) {
    static const QRegularExpression name(QStringLiteral("\\b([a-zA-Z][\\w]*(?:\\.[\\w]+)+)/"));
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
    const auto lines = QString::fromStdString(dumpsys_output).split(breaks);
    for (const auto& line : lines) {
        if (!line.contains(QLatin1String("mResumedActivity")) && !line.contains(QLatin1String("topResumedActivity")))
            continue;
        if (auto m = name.match(line); m.hasMatch()) return m.captured(1).toStdString();
    }
    return std::nullopt;
}

std::string foreground_android_package(const std::string& serial) {
    const auto package = parse_foreground_package(emulator_adb(serial, {"shell", "dumpsys", "activity", "activities"}));
    if (!package) throw core::RuntimeError("Cannot identify the foreground Android app. Open the game and press Start again");
    return *package;
}

}  // namespace device
