#include "emulators/ldplayer_console.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "core/console.h"
#include "core/errors.h"
#include "core/program.h"
#include "platform/drives.h"
#include "platform/environment.h"

namespace emulators {
namespace fs = std::filesystem;

namespace {

constexpr const char* CONSOLE_NAMES[] = {"ldconsole.exe", "dnconsole.exe"};
constexpr const char* CONSOLE_FOLDERS[] = {"LDPlayer/LDPlayer9", "Program Files/LDPlayer/LDPlayer9",
                                           "LDPlayer/LDPlayer4.0", "LDPlayer/LDPlayer4"};
constexpr char DRIVES[] = {'C', 'D', 'E'};
constexpr double PROCESS_QUERY_TIMEOUT = 8.0;

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::optional<std::string> console_beside_players(const std::string& query_output) {
    const auto lines = QString::fromStdString(query_output).split(QLatin1Char('\n'));
    for (const auto& line : lines) {
        const auto program = line.trimmed();
        if (program.isEmpty()) continue;
        const auto folder = path_from_text(program.toStdString()).parent_path();
        for (const char* name : CONSOLE_NAMES)
            if (is_file(folder / name)) return console_path_text(folder / name);
    }
    return std::nullopt;
}

// The first byte that is not part of valid UTF-8, or no value.
std::optional<size_t> invalid_utf8_at(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t len = 0;
        unsigned min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, min = 0x10000;
        } else {
            return i;
        }
        if (i + len > bytes.size()) return i;
        unsigned cp = c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return std::nullopt;
}

}  // namespace

std::string console_path_text(const fs::path& path) {
    auto p = path.lexically_normal();
    p.make_preferred();
    return platform::path_to_utf8(p);
}

fs::path path_from_text(const std::string& text) { return platform::path_from_utf8(text); }

std::string decode_console_text(const std::string& bytes) {
    QString text = QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.toStdString();
}

bool console_output_reports_error(const std::string& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(?:error\\b|failed\\b|invalid\\b)|permission denied"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption |
            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(QString::fromStdString(text)).hasMatch();
}

std::string ldplayer_console_command(const std::string& console, const std::vector<std::string>& args,
                                     double timeout_seconds) {
    core::RunOptions options;
    options.timeout = timeout_seconds;
    options.check = true;
    const auto result = core::run_program(path_from_text(console), args, options);
    const std::string out = decode_console_text(result.out);
    const std::string joined = out + decode_console_text(result.err);
    if (console_output_reports_error(joined))
        throw core::RuntimeError(QString::fromStdString(joined).trimmed().toStdString());
    return out;
}

std::vector<fs::path> ldconsole_fixed_paths() {
    std::vector<fs::path> paths;
    for (const char drive : DRIVES) {
        const auto root = platform::drive_root(drive);
        if (!root) continue;
        for (const char* folder : CONSOLE_FOLDERS)
            for (const char* name : CONSOLE_NAMES) paths.push_back(*root / fs::path(folder) / name);
    }
    return paths;
}

std::optional<std::string> find_ldconsole() {
    std::vector<fs::path> candidates;
    if (const auto env = platform::environment_value("LDPLAYER_CONSOLE"); env && !env->empty())
        candidates.push_back(path_from_text(*env));
    for (const char* name : CONSOLE_NAMES)
        if (auto found = platform::find_program(name)) candidates.push_back(*found);
    for (auto& p : ldconsole_fixed_paths()) candidates.push_back(std::move(p));
    for (const auto& c : candidates)
        if (is_file(c)) return console_path_text(c);

    // Nothing at the usual places: ask for the running player programs. The query
    // is a fixed text; nothing from outside reaches it.
    core::RunOptions options;
    options.timeout = PROCESS_QUERY_TIMEOUT;
    options.check = true;
    try {
        const auto result = core::run_program(
            "powershell.exe",
            {"-NoProfile", "-NonInteractive", "-Command",
             "Get-CimInstance Win32_Process -Filter \"Name='dnplayer.exe' OR Name='ldplayer.exe'\" | "
             "Select-Object -ExpandProperty ExecutablePath"},
            options);
        return console_beside_players(decode_console_text(result.out));
    } catch (const core::OsError&) {
    } catch (const core::ExternalProgramError&) {
    }
    return std::nullopt;
}

std::vector<std::string> get_ldplayer_instances() {
    const auto console = find_ldconsole();
    if (!console) {
        core::say("LDConsole not found.");
        return {};
    }
    try {
        // The listing has a bound too, so a hung console cannot hang the caller.
        core::RunOptions options;
        options.timeout = LDPLAYER_CONSOLE_TIMEOUT;
        options.check = true;
        const auto result = core::run_program(path_from_text(*console), {"list"}, options);
        if (const auto at = invalid_utf8_at(result.out)) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(result.out[*at]));
            throw core::RuntimeError("'utf-8' codec can't decode byte " + std::string(byte) + " in position " +
                                     std::to_string(*at));
        }
        static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
        std::vector<std::string> names;
        for (const auto& piece : QString::fromUtf8(result.out.data(), static_cast<qsizetype>(result.out.size()))
                                     .split(blanks, Qt::SkipEmptyParts))
            if (!piece.trimmed().isEmpty()) names.push_back(piece.toStdString());
        std::string listed;
        for (const auto& n : names) listed += (listed.empty() ? "'" : ", '") + n + "'";
        core::say("Found LDPlayer instances: [" + listed + "]");
        return names;
    } catch (const std::exception& e) {
        core::say(std::string("Error fetching LDPlayer instances: ") + e.what());
        return {};
    }
}

std::string set_ldplayer_resolution(long long instance_index, int width, int height, int dpi,
                                    const std::optional<std::string>& console) {
    std::optional<std::string> chosen = console && !console->empty() ? console : find_ldconsole();
    if (!chosen) throw core::RuntimeError("LDPlayer console was not found");
    return ldplayer_console_command(*chosen, {"modify", "--index", std::to_string(instance_index), "--resolution",
                                              std::to_string(width) + "," + std::to_string(height) + "," +
                                                  std::to_string(dpi)});
}

std::vector<std::string> ldplayer_console_candidates(const fs::path& player_program) {
    std::vector<fs::path> candidates;
    for (const char* name : CONSOLE_NAMES) candidates.push_back(player_program.parent_path() / name);
    std::vector<std::string> kept;
    const auto keep = [&kept](const fs::path& p) {
        if (!is_file(p)) return;
        const auto text = console_path_text(p);
        if (std::find(kept.begin(), kept.end(), text) == kept.end()) kept.push_back(text);
    };
    for (const auto& c : candidates) keep(c);
    if (const auto found = find_ldconsole()) keep(path_from_text(*found));
    return kept;
}

std::optional<long long> parse_console_int(const std::string& field) {
    size_t begin = field.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string::npos) return std::nullopt;
    const size_t end = field.find_last_not_of(" \t\r\n\f\v") + 1;
    bool negative = false;
    if (field[begin] == '+' || field[begin] == '-') negative = field[begin++] == '-';
    if (begin >= end) return std::nullopt;
    unsigned long long value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = field[i];
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (static_cast<unsigned long long>(1) << 63) / 10) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    const unsigned long long limit = negative ? (static_cast<unsigned long long>(1) << 63)
                                              : (static_cast<unsigned long long>(1) << 63) - 1;
    if (value > limit) return std::nullopt;
    return negative ? static_cast<long long>(0 - value) : static_cast<long long>(value);
}

std::vector<std::string> split_list2_fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

std::optional<LdplayerRow> parse_list2_row(const std::string& line) {
    const auto f = split_list2_fields(line);
    if (f.size() < 7) return std::nullopt;
    const auto index = parse_console_int(f[0]);
    const auto top = parse_console_int(f[2]);
    const auto render = parse_console_int(f[3]);
    const auto running = parse_console_int(f[4]);
    const auto pid = parse_console_int(f[5]);
    const auto vm_pid = parse_console_int(f[6]);
    if (!index || !top || !render || !running || !pid || !vm_pid) return std::nullopt;
    return LdplayerRow{*index, f[1], *top, *render, *running, *pid, *vm_pid};
}

std::vector<LdplayerRow> parse_list2(const std::string& output) {
    std::vector<LdplayerRow> rows;
    std::stringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (auto row = parse_list2_row(line)) rows.push_back(std::move(*row));
    return rows;
}

}  // namespace emulators
