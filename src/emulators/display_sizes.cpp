#include "emulators/display_sizes.h"

#include <QRegularExpression>
#include <QString>

#include "core/text.h"
#include "core/errors.h"
#include "device/adb_command.h"
#include "device/png_header.h"

namespace emulators {
namespace {


std::string wm_size_output(const std::string& serial) {
    return device::emulator_adb(serial, {"shell", "wm", "size"});
}

}  // namespace

std::optional<std::string> wm_size_for_label(const std::string& output, const std::string& label) {
    const QRegularExpression pattern(QRegularExpression::escape(QString::fromStdString(label)) +
                                         QStringLiteral(" size:\\s*(\\d+)x(\\d+)"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    const auto m = pattern.match(QString::fromStdString(output));
    if (!m.hasMatch()) return std::nullopt;
    return (m.captured(1) + QLatin1Char('x') + m.captured(2)).toStdString();
}

std::optional<std::string> parse_effective_wm_size(const std::string& output) {
    if (auto s = wm_size_for_label(output, "Override")) return s;
    return wm_size_for_label(output, "Physical");
}

std::optional<std::string> parse_physical_wm_size(const std::string& output) {
    return wm_size_for_label(output, "Physical");
}

std::optional<std::string> png_header_size(const std::string& bytes) {
    const auto size = device::png_size(bytes);
    if (!size) return std::nullopt;
    return std::to_string(size->width) + "x" + std::to_string(size->height);
}

std::string get_emulator_resolution(const std::string& serial) {
    const auto output = wm_size_output(serial);
    if (auto size = parse_effective_wm_size(output)) return *size;
    throw core::RuntimeError("Could not read Android display size: " + core::trimmed(output));
}

std::string get_emulator_native_resolution(const std::string& serial) {
    const auto output = wm_size_output(serial);
    if (auto size = parse_physical_wm_size(output)) return *size;
    throw core::RuntimeError("Could not read Android physical display size: " + core::trimmed(output));
}

std::string get_emulator_frame_size(const std::string& serial) {
    const auto bytes = device::emulator_adb(serial, {"exec-out", "screencap", "-p"}, /*binary=*/true);
    if (auto size = png_header_size(bytes)) return *size;
    throw core::RuntimeError("ADB did not return a valid PNG screenshot");
}

}  // namespace emulators
