#include "core/store_file.h"

#include <atomic>
#include <thread>

#include "core/store_file_detail.h"

// The halves that call the system are store_file_posix.cpp here and
// platform/win32/store_file.cpp in a Windows build.

namespace fs = std::filesystem;

namespace core::store_file {

std::string display(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

namespace detail {

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

fs::path temporary_name(const fs::path& target, unsigned long process) {
    static std::atomic<unsigned long> counter{0};
    fs::path name = target;
    name += ".tmp." + std::to_string(process) + "." + std::to_string(counter++);
    return name;
}

}  // namespace detail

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

void remove_stale_temporaries(const fs::path& path) {
    const fs::path target = final_target(path);
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const fs::path::string_type prefix = target.filename().native() + fs::path(".tmp.").native();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_temporary_name(it->path().filename().native(), prefix)) continue;
        std::error_code ignore;
        fs::remove(it->path(), ignore);
    }
}

}  // namespace core::store_file
