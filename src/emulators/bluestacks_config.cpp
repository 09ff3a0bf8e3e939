#include "emulators/bluestacks_config.h"

#include <QRegularExpression>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/errors.h"
#include "device/bluestacks_ports.h"

namespace emulators {
namespace fs = std::filesystem;

namespace {

// The whole file, or no value when it does not exist; core::OsError otherwise.
std::optional<std::string> read_if_present(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in || fs::is_directory(status)) {
        const int code = fs::is_directory(status) ? EISDIR : errno;
        throw core::OsError("Cannot read " + path.string() + ": " + std::strerror(code ? code : EIO), code);
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw core::OsError("Cannot read " + path.string() + ": " + std::strerror(EIO), EIO);
    return bytes.str();
}

QString latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString size_pattern(int width, int height) {
    return QString::number(width) + QStringLiteral("\\s*x\\s*") + QString::number(height);
}

}  // namespace

fs::path bluestacks_config_for_serial(const std::string& serial) {
    const auto port = device::local_adb_port(serial);
    if (!port) throw core::RuntimeError("Unsupported local BlueStacks serial: " + serial);
    std::vector<fs::path> matches;
    for (const auto& path : device::bluestacks_config_paths()) {
        const auto data = read_if_present(path);
        if (!data) continue;
        for (const int p : device::adb_ports_in_config(*data))
            if (p == *port) {
                matches.push_back(path);
                break;
            }
    }
    if (matches.size() != 1)
        throw core::RuntimeError("Cannot uniquely find the BlueStacks configuration for port " +
                                 std::to_string(*port) + ". Disable gameplay ads in BlueStacks Settings > Preferences.");
    return matches.front();
}

AdsMatch bluestacks_ads_value(const std::string& data) {
    // Bytes as Latin-1 text: one character per byte, so offsets are byte offsets.
    // Blanks stay within the line, so a match never reaches into a neighbour.
    static const QRegularExpression line(
        QStringLiteral("^([ \\t\\f\\x0b]*bst\\.enable_programmatic_ads[ \\t\\f\\x0b]*=[ \\t\\f\\x0b]*\")([01])"
                       "(\"[^\\r\\n]*)(\\r\\n|\\n|(?![\\s\\S]))"),
        QRegularExpression::MultilineOption);
    std::vector<AdsMatch> found;
    for (auto it = line.globalMatch(latin1(data)); it.hasNext();) {
        const auto m = it.next();
        AdsMatch a;
        a.head = m.captured(1).toLatin1().toStdString();
        a.value = m.captured(2).toLatin1().toStdString();
        a.tail = m.captured(3).toLatin1().toStdString();
        a.line_end = m.captured(4).toLatin1().toStdString();
        a.value_start = static_cast<std::size_t>(m.capturedStart(2));
        a.value_end = static_cast<std::size_t>(m.capturedEnd(2));
        found.push_back(std::move(a));
    }
    if (found.size() != 1)
        throw core::RuntimeError(
            "The expected BlueStacks ads preference is missing or ambiguous. Disable gameplay ads in BlueStacks "
            "Settings > Preferences.");
    return found.front();
}

bool custom_resolution_item_matches(const std::string& item, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\s*") + size_pattern(width, height) +
                                            QStringLiteral("\\s*")),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(QString::fromStdString(item)).hasMatch();
}

bool custom_resolution_listed(const std::string& list_value, int width, int height) {
    for (const auto& item : QString::fromStdString(list_value).split(QLatin1Char(',')))
        if (!item.trimmed().isEmpty() && custom_resolution_item_matches(item.toStdString(), width, height))
            return true;
    return false;
}

std::vector<std::string> custom_resolution_items(const std::string& list_value) {
    std::vector<std::string> items;
    for (const auto& item : QString::fromStdString(list_value).split(QLatin1Char(',')))
        if (const auto t = item.trimmed(); !t.isEmpty()) items.push_back(t.toStdString());
    return items;
}

}  // namespace emulators
