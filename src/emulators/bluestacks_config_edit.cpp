// Editing bluestacks.conf on disk: the new content of an edit, the one-time
// backups, the write protocol and the side files. Standard C++ and the C
// runtime only, so the Windows build of the file handling runs under wine.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "core/constants.h"
#include "core/errors.h"
#include "core/paths.h"
#include "emulators/bluestacks_config.h"
#include "emulators/bluestacks_settings.h"

namespace emulators {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

core::RuntimeError ambiguous(const std::string& key) {
    return core::RuntimeError("BlueStacks setting " + key + " is ambiguous");
}

[[noreturn]] void throw_os(const std::string& what, const fs::path& path, int code) {
    throw core::OsError(what + " " + core::path_to_utf8(path) + ": " + std::strerror(code), code);
}

[[noreturn]] void in_use(const fs::path& path) {
    throw core::RuntimeError("Another program kept " + core::path_to_utf8(path) + " in use for more than " +
                             std::to_string(static_cast<int>(CONFIG_IN_USE_WAIT_SECONDS)) +
                             " seconds; close it and press Start again");
}

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// How long another program may keep the file, from now.
Clock::time_point in_use_deadline() {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(CONFIG_IN_USE_WAIT_SECONDS));
}

#ifdef _WIN32
// What the C runtime saw from Windows when an open failed because another
// program holds the file (ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION):
// errno says only EACCES then, as it does for a file this user may not write.
bool held_by_another_program() { return _doserrno == 32 || _doserrno == 33; }

// Opens with a share mode; while another program holds the file (BlueStacks
// writes it now and then), tries again for a while. -1 with errno set, or
// in_use() once the wait ran out.
int open_shared(const fs::path& p, int flags, int share) {
    const auto deadline = in_use_deadline();
    for (;;) {
        int fd = -1;
        const errno_t err = ::_wsopen_s(&fd, p.c_str(), flags | _O_BINARY, share, _S_IREAD | _S_IWRITE);
        if (err == 0) return fd;
        if (!held_by_another_program()) {
            errno = err;
            return -1;
        }
        if (Clock::now() >= deadline) in_use(p);
        pause_briefly();
    }
}
int open_file(const fs::path& p, int flags, int mode = 0) {
    // Files this program creates are its own: nobody else holds them.
    if (flags & _O_CREAT) return ::_wopen(p.c_str(), flags | _O_BINARY, mode);
    return open_shared(p, flags, _SH_DENYNO);
}
// Open for the edit: no other program may write the file while this one holds it.
int open_for_edit(const fs::path& p) { return open_shared(p, _O_RDWR, _SH_DENYWR); }
// Whether the file could be opened for writing now. A file that another
// program holds open is writable once it lets go of it.
int probe_writable(const fs::path& p) {
    int fd = -1;
    const errno_t err = ::_wsopen_s(&fd, p.c_str(), _O_RDWR | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (err == 0) {
        ::_close(fd);
        return 0;
    }
    return held_by_another_program() ? 0 : err;
}
long long read_some(int fd, char* data, std::size_t n) {
    return ::_read(fd, data, static_cast<unsigned>(n > 1u << 30 ? 1u << 30 : n));
}
// The share mode kept every other writer out, a replacing one included.
bool still_named_by(int, const fs::path&) { return true; }
int close_file(int fd) { return ::_close(fd); }
long long write_some(int fd, const char* data, std::size_t n) {
    return ::_write(fd, data, static_cast<unsigned>(n > 1u << 30 ? 1u << 30 : n));
}
int sync_file(int fd) { return ::_commit(fd); }
int truncate_file(int fd, long long size) { return ::_chsize_s(fd, size); }
long long seek_file(int fd, long long offset) { return ::_lseeki64(fd, offset, SEEK_SET); }
#else
int open_file(const fs::path& p, int flags, int mode = 0) { return ::open(p.c_str(), flags | O_CLOEXEC, mode); }
// Open for the edit, taking the lock that other instances of this program
// take too (BlueStacks takes none: the checks around the write guard against
// it). The wait for another holder is bounded.
int open_for_edit(const fs::path& p) {
    const int fd = open_file(p, O_RDWR);
    if (fd < 0) return fd;
    const auto deadline = in_use_deadline();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EINTR) continue;
        if (code != EWOULDBLOCK || Clock::now() >= deadline) {
            ::close(fd);
            if (code == EWOULDBLOCK) in_use(p);
            errno = code;
            return -1;
        }
        pause_briefly();
    }
    return fd;
}
int probe_writable(const fs::path& p) {
    const int fd = open_file(p, O_RDWR);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}
long long read_some(int fd, char* data, std::size_t n) { return ::read(fd, data, n); }
// Whether the path still names the open file, or another file replaced it.
bool still_named_by(int fd, const fs::path& p) {
    struct stat open_file {}, named {};
    return ::fstat(fd, &open_file) == 0 && ::stat(p.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}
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
    // The configuration file opened for an edit (see open_for_edit).
    static Fd for_edit(const fs::path& path) { return Fd(Adopt{}, path, open_for_edit(path), "Cannot open"); }
    static Fd for_reading(const fs::path& path) { return Fd(Adopt{}, path, open_file(path, O_RDONLY), "Cannot read"); }
    Fd(Fd&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }
    ~Fd() {
        if (fd_ >= 0) close_file(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    std::string read_all() {
        seek(0);
        std::string out;
        char buf[65536];
        for (;;) {
            const long long n = read_some(fd_, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw_os("Cannot read", path_, errno);
            }
            if (n == 0) return out;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    bool still_named() const { return still_named_by(fd_, path_); }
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
    struct Adopt {};
    Fd(Adopt, const fs::path& path, int fd, const char* what) : path_(path), fd_(fd) {
        if (fd_ < 0) throw_os(what, path_, errno);
    }
    fs::path path_;
    int fd_;
};

// Creates the backup only when none exists, and only complete: the bytes go to
// a temporary file that is synced first and then linked in place, so an
// interrupted write never leaves a short backup that later runs would keep.
void create_backup_once(const fs::path& backup, const std::string& bytes) {
    std::error_code ec;
    if (fs::symlink_status(backup, ec).type() != fs::file_type::not_found) return;
    fs::path temp = backup;
    temp += ".tmp";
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
    fs::path side = config;
    side += suffix;
    return side;
}

std::string read_file_bytes(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw_os("Cannot read", path, EISDIR);
    return Fd::for_reading(path).read_all();
}

void check_config_writable(const fs::path& path) {
#ifdef _WIN32
    // The Read-only attribute, which not every Windows (nor wine) enforces on an open.
    struct _stat64 st {};
    if (::_wstat64(path.c_str(), &st) == 0 && !(st.st_mode & _S_IWRITE))
        throw core::ReadOnlyFileError(core::path_to_utf8(path) + " cannot be written: the file is marked read-only",
                                      EACCES);
#endif
    if (const int code = probe_writable(path))
        throw core::OsError(core::path_to_utf8(path) + " cannot be written: " + std::strerror(code), code);
}

bool access_refused(int code) { return code == EACCES || code == EPERM || code == EROFS; }

std::string unwritable_advice(const core::OsError& error, const std::string& what) {
    // Running as administrator does not lift the attribute: only clearing it does.
    if (dynamic_cast<const core::ReadOnlyFileError*>(&error))
        return ". Clear the Read-only attribute in the file's Properties";
    if (access_refused(error.code()))
        return ". Run this program as administrator, or give your Windows user permission to " + what;
    return "";
}

void check_restart_patch(const fs::path& path, const std::string& instance, bool change_resolution) {
    try {
        const std::string content = read_file_bytes(path);
        std::string next = bluestacks_ads_off_content(content).value_or(content);
        if (change_resolution)
            next = bluestacks_custom_resolution_content(next, instance, core::PREFERRED_EMULATOR_SIZE.width,
                                                        core::PREFERRED_EMULATOR_SIZE.height,
                                                        core::EMULATOR_TARGET_DPI);
        if (next != content) check_config_writable(path);
    } catch (const core::RuntimeError& e) {
        throw core::RuntimeError(e.what() + std::string(NOTHING_CHANGED_BEFORE_RESTART));
    } catch (const core::OsError& e) {
        throw core::OsError(e.what() + std::string(NOTHING_CHANGED_BEFORE_RESTART) +
                                unwritable_advice(e, "change that file"),
                            e.code());
    }
}

std::string _bluestacks_conf_set(const std::string& data, const std::string& key, const std::string& value) {
    const auto lines = bluestacks_key_lines(data, key);
    if (lines.size() > 1) throw ambiguous(key);
    const std::string quoted = "\"" + value + "\"";
    std::string out;
    if (lines.size() == 1) {
        const auto& l = lines.front();
        out = data.substr(0, l.value_begin) + quoted + data.substr(l.value_end);
    } else {
        out = data;
        // A final CR without LF is completed, or the new line would not start a line.
        if (!out.empty() && out.back() == '\r') out += '\n';
        const std::string brk = out.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        if (!out.empty() && out.back() != '\n') out += brk;
        out += key + "=" + quoted + brk;
    }
    // Written only where a reading finds it again, and finds it once.
    bool read_back = false;
    try {
        read_back = bluestacks_conf_bytes(out, key) == value;
    } catch (const core::RuntimeError&) {
    }
    if (!read_back) throw UnreadableSetting("BlueStacks setting " + key + " cannot be read");
    return out;
}

std::optional<std::string> bluestacks_ads_off_content(const std::string& data) {
    const auto ads = bluestacks_ads_value(data);
    if (ads.value == "0") return std::nullopt;
    std::string next = data;
    next[ads.value_start] = '0';
    return next;
}

std::string bluestacks_custom_resolution_content(const std::string& data, const std::string& instance, int width,
                                                 int height, int dpi) {
    // The list as bytes: items this program does not write keep theirs.
    auto items = custom_resolution_items(bluestacks_conf_bytes(data, "bst.custom_resolutions").value_or(""));
    bool listed = false;
    for (const auto& item : items) listed = listed || custom_resolution_item_matches(item, width, height);
    if (!listed) items.push_back(std::to_string(width) + " x " + std::to_string(height));
    std::string list;
    for (const auto& item : items) list += (list.empty() ? "" : ",") + item;

    const std::string prefix = "bst.instance." + instance + ".";
    std::string next = _bluestacks_conf_set(data, "bst.custom_resolutions", list);
    next = _bluestacks_conf_set(next, prefix + "custom_resolution_selected", "1");
    next = _bluestacks_conf_set(next, prefix + "fb_width", std::to_string(width));
    next = _bluestacks_conf_set(next, prefix + "fb_height", std::to_string(height));
    return _bluestacks_conf_set(next, prefix + "dpi", std::to_string(dpi));
}

namespace {

// The write protocol both edits share: the backup, then one open file through
// which the check reads and the edit writes, then the confirmations.
// `write` changes the open file from `start` to `next`.
void edit_config(const fs::path& path, const std::string& start, const std::string& next, const char* backup_suffix,
                 const std::string& changed_sentence, const std::string& rewrote_sentence,
                 const std::function<void(Fd&)>& write) {
    create_backup_once(side_file(path, backup_suffix), start);
    notify("before-write", path);
    {
        Fd file = Fd::for_edit(path);
        if (file.read_all() != start) throw core::RuntimeError(changed_sentence);
        notify("checked", path);
        write(file);
        file.sync();
        // A file that replaced it meanwhile holds the other writer's text:
        // ours went to the file it replaced.
        const bool ours = file.still_named();
        file.close();
        if (!ours) throw core::RuntimeError(changed_sentence);
    }
    notify("after-write", path);
    if (read_file_bytes(path) != next) throw core::RuntimeError(rewrote_sentence);
}

}  // namespace

bool save_bluestacks_custom_resolution(const fs::path& path, const std::string& instance, int width, int height,
                                       int dpi) {
    const std::string start = read_file_bytes(path);
    const std::string next = bluestacks_custom_resolution_content(start, instance, width, height, dpi);
    if (next == start) return false;
    edit_config(path, start, next, RESOLUTION_BACKUP_SUFFIX,
                "BlueStacks changed its configuration during the resolution check. Press Start again.",
                "BlueStacks rewrote its configuration during the resolution change.", [&](Fd& file) {
                    file.seek(0);
                    file.write_all(next);
                    file.truncate(static_cast<long long>(next.size()));
                });
    return true;
}

bool save_bluestacks_ads_off(const fs::path& path) {
    const std::string start = read_file_bytes(path);
    const auto next = bluestacks_ads_off_content(start);
    if (!next) return false;
    const std::size_t flag = bluestacks_ads_value(start).value_start;
    edit_config(path, start, *next, ADS_BACKUP_SUFFIX,
                "BlueStacks changed its configuration during the ads check. Press Start again.",
                "BlueStacks rewrote its configuration during the ads change. Turn off gameplay ads in Settings > "
                "Preferences and save the change.",
                [&](Fd& file) {
                    // One byte changes; the file is neither rewritten nor cut.
                    file.seek(static_cast<long long>(flag));
                    file.write_all("0");
                });
    return true;
}

void write_settings_marker(const fs::path& config) {
    const auto marker = side_file(config, SETTINGS_MARKER_SUFFIX);
    try {
        Fd out(marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        out.write_all(SETTINGS_MARKER_CONTENT);
        out.close();
    } catch (const core::OsError& e) {
        throw core::OsError(core::path_to_utf8(marker) + " cannot be written: " + std::strerror(e.code()), e.code());
    }
}

}  // namespace emulators
