#include "emulators/bluestacks_settings.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "core/text.h"
#include "core/errors.h"
#include "emulators/bluestacks_config.h"

namespace emulators {
namespace fs = std::filesystem;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The position after the blanks (and stray CRs) that open a line.
std::size_t skip_indent(const std::string& data, std::size_t p) {
    while (p < data.size() && (is_blank(data[p]) || data[p] == '\r')) ++p;
    return p;
}

std::size_t skip_blanks(const std::string& data, std::size_t p) {
    while (p < data.size() && is_blank(data[p])) ++p;
    return p;
}

// Every position at which a line starts.
std::vector<std::size_t> line_starts(const std::string& data) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < data.size(); ++i)
        if (data[i] == '\n' && i + 1 <= data.size()) starts.push_back(i + 1);
    return starts;
}

// "key" then blanks then "=" at the line starting at `p`: the position after
// "=" and its blanks, or npos.
std::size_t after_head(const std::string& data, std::size_t p, const std::string& key) {
    p = skip_indent(data, p);
    if (data.compare(p, key.size(), key) != 0) return std::string::npos;
    p = skip_blanks(data, p + key.size());
    if (p >= data.size() || data[p] != '=') return std::string::npos;
    return skip_blanks(data, p + 1);
}

// The length of the line break at `p` ("\r\n", "\n", or 0 at the end), or npos
// when the byte there is no line break.
std::size_t line_break_at(const std::string& data, std::size_t p) {
    if (p == data.size()) return 0;
    if (data[p] == '\n') return 1;
    if (data[p] == '\r' && p + 1 < data.size() && data[p + 1] == '\n') return 2;
    return std::string::npos;
}

void check_ascii_key(const std::string& key) {
    for (const char c : key)
        if (static_cast<unsigned char>(c) >= 0x80)
            throw std::invalid_argument("BlueStacks setting keys are ASCII: " + key);
}

core::RuntimeError ambiguous(const std::string& key) {
    return core::RuntimeError("BlueStacks setting " + key + " is ambiguous");
}


[[noreturn]] void throw_os(const std::string& what, const fs::path& path, int code) {
    throw core::OsError(what + " " + path.string() + ": " + std::strerror(code), code);
}

#ifdef _WIN32
int open_file(const fs::path& p, int flags, int mode = 0) { return ::_wopen(p.c_str(), flags | _O_BINARY, mode); }
int close_file(int fd) { return ::_close(fd); }
long long write_some(int fd, const char* data, std::size_t n) {
    return ::_write(fd, data, static_cast<unsigned>(n > 1u << 30 ? 1u << 30 : n));
}
int sync_file(int fd) { return ::_commit(fd); }
int truncate_file(int fd, long long size) { return ::_chsize_s(fd, size); }
long long seek_file(int fd, long long offset) { return ::_lseeki64(fd, offset, SEEK_SET); }
#else
int open_file(const fs::path& p, int flags, int mode = 0) { return ::open(p.c_str(), flags | O_CLOEXEC, mode); }
int close_file(int fd) { return ::close(fd); }
long long write_some(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }
int sync_file(int fd) { return ::fsync(fd); }
int truncate_file(int fd, long long size) { return ::ftruncate(fd, size); }
long long seek_file(int fd, long long offset) { return ::lseek(fd, offset, SEEK_SET); }
#endif

// An open descriptor that is closed however the scope ends.
class Fd {
public:
    Fd(const fs::path& path, int flags, int mode = 0) : path_(path), fd_(open_file(path, flags, mode)) {
        if (fd_ < 0) throw_os("Cannot open", path_, errno);
    }
    ~Fd() {
        if (fd_ >= 0) close_file(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    void write_all(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const long long n = write_some(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw_os("Cannot write", path_, errno);
            }
            done += static_cast<std::size_t>(n);
        }
    }
    void seek(long long offset) {
        if (seek_file(fd_, offset) < 0) throw_os("Cannot seek in", path_, errno);
    }
    void truncate(long long size) {
        if (truncate_file(fd_, size) != 0) throw_os("Cannot cut", path_, errno);
    }
    void sync() {
        if (sync_file(fd_) != 0) throw_os("Cannot flush", path_, errno);
    }
    void close() {
        const int fd = fd_;
        fd_ = -1;
        if (close_file(fd) != 0) throw_os("Cannot close", path_, errno);
    }

private:
    fs::path path_;
    int fd_;
};

// Creates the backup only when none exists, and only complete: the bytes go to
// a temporary file that is synced first and then linked in place, so an
// interrupted write never leaves a short backup that later runs would keep.
void create_backup_once(const fs::path& backup, const std::string& bytes) {
    std::error_code ec;
    if (fs::symlink_status(backup, ec).type() != fs::file_type::not_found) return;
    const fs::path temp = backup.string() + ".tmp";
    fs::remove(temp, ec);
    {
        Fd out(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
        out.write_all(bytes);
        out.sync();
        out.close();
    }
#ifdef _WIN32
    // rename does not replace an existing file on Windows.
    const bool placed = ::_wrename(temp.c_str(), backup.c_str()) == 0;
    const int code = errno;
    if (!placed) fs::remove(temp, ec);
    if (!placed && code != EEXIST && code != EACCES) throw_os("Cannot create", backup, code);
#else
    const bool placed = ::link(temp.c_str(), backup.c_str()) == 0;
    const int code = errno;
    fs::remove(temp, ec);
    if (!placed && code != EEXIST) throw_os("Cannot create", backup, code);
    if (placed) {
        // The new name is durable too.
        const int dir = ::open(backup.parent_path().empty() ? "." : backup.parent_path().c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
#endif
}

ConfigEditObserver& observer() {
    static ConfigEditObserver o;
    return o;
}

void notify(const char* stage, const fs::path& path) {
    if (observer()) observer()(stage, path);
}

}  // namespace

void set_config_edit_observer(ConfigEditObserver o) { observer() = std::move(o); }

fs::path side_file(const fs::path& config, const char* suffix) {
    return config.parent_path() / fs::path(config.filename().native() + fs::path(suffix).native());
}

std::string read_file_bytes(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw_os("Cannot read", path, EISDIR);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw_os("Cannot read", path, errno ? errno : ENOENT);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw_os("Cannot read", path, EIO);
    return bytes.str();
}

std::vector<SettingLine> bluestacks_setting_lines(const std::string& data, const std::string& key) {
    check_ascii_key(key);
    std::vector<SettingLine> lines;
    for (const std::size_t start : line_starts(data)) {
        const std::size_t value = after_head(data, start, key);
        if (value == std::string::npos) continue;
        std::size_t end = std::string::npos;
        if (value < data.size() && data[value] == '"') {
            const std::size_t close = data.find_first_of("\"\r\n", value + 1);
            if (close != std::string::npos && data[close] == '"' && line_break_at(data, close + 1) != std::string::npos)
                end = close + 1;
        }
        if (end == std::string::npos) end = std::min(data.find_first_of("\r\n", value), data.size());
        const std::size_t brk = line_break_at(data, end);
        if (brk == std::string::npos) continue;  // a lone CR
        lines.push_back({start, value, end, end + brk, data.substr(end, brk)});
    }
    return lines;
}

std::optional<std::string> _bluestacks_conf_get(const std::string& data, const std::string& key) {
    check_ascii_key(key);
    std::vector<std::string> values;
    bool present = false;
    for (const std::size_t start : line_starts(data)) {
        std::size_t p = after_head(data, start, key);
        if (p == std::string::npos) continue;
        present = true;
        if (p >= data.size() || data[p] != '"') continue;
        const std::size_t close = data.find_first_of("\"\r\n", p + 1);
        if (close == std::string::npos || data[close] != '"') continue;
        std::size_t q = skip_indent(data, close + 1);
        if (q != data.size() && data[q] != '\n') continue;
        values.push_back(data.substr(p + 1, close - p - 1));
    }
    if (values.size() > 1) throw ambiguous(key);
    if (values.size() == 1) return core::utf8_text(values.front());
    if (present) throw core::RuntimeError("BlueStacks setting " + key + " cannot be read");
    return std::nullopt;
}

std::string _bluestacks_conf_set(const std::string& data, const std::string& key, const std::string& value) {
    // A final CR without LF would leave an appended line unreadable (a line
    // starts after LF only): complete that line break first.
    if (!data.empty() && data.back() == '\r')
        return _bluestacks_conf_set(data + "\n", key, value);
    const auto lines = bluestacks_setting_lines(data, key);
    if (lines.size() > 1) throw ambiguous(key);
    const std::string quoted = "\"" + value + "\"";
    if (lines.size() == 1) {
        const auto& l = lines.front();
        return data.substr(0, l.value_begin) + quoted + data.substr(l.value_end);
    }
    const std::string brk = data.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::string out = data;
    if (!out.empty() && out.back() != '\n') out += brk;
    return out + key + "=" + quoted + brk;
}

bool bluestacks_resolution_configured(const std::string& data, const std::string& instance, int width, int height,
                                      int dpi) {
    const auto list = _bluestacks_conf_get(data, "bst.custom_resolutions").value_or("");
    if (!custom_resolution_listed(list, width, height)) return false;
    const std::string prefix = "bst.instance." + instance + ".";
    if (_bluestacks_conf_get(data, prefix + "custom_resolution_selected").value_or("0") != "1") return false;
    for (const auto& [name, wanted] : {std::pair<const char*, int>{"fb_width", width},
                                       {"fb_height", height},
                                       {"dpi", dpi}}) {
        const auto v = _bluestacks_conf_get(data, prefix + name);
        if (!v || *v != std::to_string(wanted)) return false;
    }
    return true;
}

bool save_bluestacks_custom_resolution(const fs::path& path, const std::string& instance, int width, int height,
                                       int dpi) {
    const std::string start = read_file_bytes(path);
    auto items = custom_resolution_items(_bluestacks_conf_get(start, "bst.custom_resolutions").value_or(""));
    bool listed = false;
    for (const auto& item : items) listed = listed || custom_resolution_item_matches(item, width, height);
    if (!listed) items.push_back(std::to_string(width) + " x " + std::to_string(height));
    std::string list;
    for (const auto& item : items) list += (list.empty() ? "" : ",") + item;

    const std::string prefix = "bst.instance." + instance + ".";
    std::string next = _bluestacks_conf_set(start, "bst.custom_resolutions", list);
    next = _bluestacks_conf_set(next, prefix + "custom_resolution_selected", "1");
    next = _bluestacks_conf_set(next, prefix + "fb_width", std::to_string(width));
    next = _bluestacks_conf_set(next, prefix + "fb_height", std::to_string(height));
    next = _bluestacks_conf_set(next, prefix + "dpi", std::to_string(dpi));
    if (next == start) return false;

    create_backup_once(side_file(path, RESOLUTION_BACKUP_SUFFIX), start);
    notify("before-write", path);
    if (read_file_bytes(path) != start)
        throw core::RuntimeError("BlueStacks changed its configuration during the resolution check. Press Start again.");
    {
        Fd file(path, O_RDWR);
        file.write_all(next);
        file.truncate(static_cast<long long>(next.size()));
        file.sync();
        file.close();
    }
    notify("after-write", path);
    if (read_file_bytes(path) != next)
        throw core::RuntimeError("BlueStacks rewrote its configuration during the resolution change.");
    return true;
}

bool save_bluestacks_ads_off(const fs::path& path) {
    const std::string start = read_file_bytes(path);
    const auto ads = bluestacks_ads_value(start);
    if (ads.value == "0") return false;
    std::string next = start;
    next[ads.value_start] = '0';

    create_backup_once(side_file(path, ADS_BACKUP_SUFFIX), start);
    notify("before-write", path);
    if (read_file_bytes(path) != start)
        throw core::RuntimeError("BlueStacks changed its configuration during the ads check. Press Start again.");
    {
        Fd file(path, O_RDWR);
        file.seek(static_cast<long long>(ads.value_start));
        file.write_all("0");
        file.sync();
        file.close();
    }
    notify("after-write", path);
    if (read_file_bytes(path) != next)
        throw core::RuntimeError(
            "BlueStacks rewrote its configuration during the ads change. Turn off gameplay ads in Settings > "
            "Preferences and save the change.");
    return true;
}

}  // namespace emulators
