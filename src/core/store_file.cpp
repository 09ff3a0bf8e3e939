#include "core/store_file.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/errors.h"
#include "core/paths.h"
#include "core/store_file_detail.h"

// The halves that call the system are store_file_posix.cpp here and
// platform/win32/store_file.cpp in a Windows build.

namespace fs = std::filesystem;

namespace core::store_file {

std::string display(const fs::path& path) { return path_to_utf8(path); }

namespace detail {

namespace {
std::atomic<double> shared_file_wait{SHARED_FILE_RETRY_SECONDS};
std::atomic<double> lock_wait{LOCK_WAIT_SECONDS};
thread_local bool no_waits = false;
}  // namespace

double shared_file_retry_seconds() { return no_waits ? 0.0 : shared_file_wait.load(); }
double lock_wait_seconds() { return no_waits ? 0.0 : lock_wait.load(); }

std::string unwritable(const fs::path& target, const std::string& reason) {
    return display(target) + " cannot be written: " + reason;
}

std::string lock_kept(const fs::path& store, const fs::path& lock) {
    const double seconds = lock_wait_seconds();
    std::string held = "it holds the lock " + display(lock);  // tried once, not waited for
    if (seconds > 0)
        held = "it has held the lock " + display(lock) + " for more than " +
               (seconds >= 1 ? std::to_string(static_cast<long>(seconds)) + " seconds"
                             : std::to_string(static_cast<long>(seconds * 1000)) + " ms");
    return "Another program is using " + display(store) + ": " + held + ". Close that program and try again.";
}

std::string copy_refused(const fs::path& target, const fs::path& temporary, const std::string& what, int code,
                         CopyObstacle obstacle) {
    std::string advice;
    switch (obstacle) {
    case CopyObstacle::held:
        advice = "Close the program that holds that copy (a virus scanner or a sync client) and try again";
        break;
    case CopyObstacle::refused: {
        std::error_code ec;
        const fs::path folder = fs::absolute(temporary, ec).parent_path();
        advice = "This user may not rename files in " + display(ec ? temporary.parent_path() : folder) +
                 ": check that this user may change that folder and the files in it, and that its drive is not "
                 "read-only, then try again";
        break;
    }
    case CopyObstacle::other:
        advice = "Once that is mended, try again";
        break;
    }
    return display(target) + " is missing, and the copy that its last write left in " + display(temporary) +
           " cannot be " + what + ": " + system_reason(code) + ". Nothing was changed. " + advice +
           ": the copy then takes its place.";
}

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

ReadCall& copy_read_call() {
    static ReadCall call = read;
    return call;
}

fs::path temporary_name(const fs::path& target, unsigned long process) {
    static std::atomic<unsigned long> counter{0};
    fs::path name = target;
    name += ".tmp." + std::to_string(process) + "." + std::to_string(counter++);
    return name;
}

}  // namespace detail

AtOnce::AtOnce() : outer_(!detail::no_waits) { detail::no_waits = true; }

AtOnce::~AtOnce() {
    if (outer_) detail::no_waits = false;
}

bool at_once() { return detail::no_waits; }

ShortWaitsForTests::ShortWaitsForTests(double shared_file_retry_seconds, double lock_wait_seconds) {
    detail::shared_file_wait.store(shared_file_retry_seconds);
    detail::lock_wait.store(lock_wait_seconds);
}

ShortWaitsForTests::~ShortWaitsForTests() {
    detail::shared_file_wait.store(SHARED_FILE_RETRY_SECONDS);
    detail::lock_wait.store(LOCK_WAIT_SECONDS);
}

namespace {

bool is_temporary_name(const fs::path::string_type& name, const fs::path::string_type& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || name[i] == '.')) return false;
    return true;
}

}  // namespace

fs::path final_target(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
        const fs::path link = fs::read_symlink(p, ec);
        if (ec) return p;
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p;
}

std::vector<fs::path> temporaries(const fs::path& path) {
    const fs::path target = final_target(path);
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const fs::path::string_type prefix = target.filename().native() + fs::path(".tmp.").native();
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_temporary_name(it->path().filename().native(), prefix)) continue;
        std::error_code time_ec;
        const auto written = fs::last_write_time(it->path(), time_ec);
        // Named as the target is: "emulator.json.tmp.1.2", not "./emulator.json.tmp.1.2".
        found.emplace_back(time_ec ? fs::file_time_type::min() : written,
                           target.parent_path().empty() ? it->path().filename() : it->path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a > b; });
    std::vector<fs::path> paths;
    for (auto& f : found) paths.push_back(std::move(f.second));
    return paths;
}

std::optional<std::string> read_copy(const fs::path& temporary, const fs::path& path) {
    using namespace detail;
    const auto deadline = after(shared_file_retry_seconds());
    for (;;) {
        try {
            return copy_read_call()(temporary);
        } catch (const OsError& e) {
            std::error_code ec;
            if (!fs::exists(temporary, ec) && !ec) return std::nullopt;
            // Until it is read, nothing may take the name: not an empty store,
            // nor an older copy.
            if (Clock::now() >= deadline)
                throw OsError(copy_refused(path, temporary, "read", e.code(), CopyObstacle::held), e.code());
            pause_briefly();
        }
    }
}

void remove_stale_temporaries(const fs::path& path) {
    for (const auto& temporary : temporaries(path)) {
        std::error_code ignore;
        fs::remove(temporary, ignore);
    }
}

}  // namespace core::store_file
