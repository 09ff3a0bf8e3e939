/*
 * Keeps decoded reference images in one process-wide map keyed by the raw bytes of their file, so
 * two paths with equal content share one image and its derived values. load_reference() reads the
 * file, asks the map, and on a miss decodes and stores the result. A Reference made here calls
 * back into the map when it gains a derived value, because its size has then changed. One mutex
 * guards the entries, the clock and the budget. An evicted reference lives on while a caller holds
 * its shared pointer.
 */
#include "vision/reference_cache.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "vision/frame.h"

namespace vision {
namespace {

// No value means "do not use the map", not "fail": load_reference() still decodes the path, and
// errors come from there. A file of exactly 16 MiB is still accepted.
std::optional<std::string> file_bytes(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kMaxKeptFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return std::nullopt;
    return bytes;
}

class Kept {
public:
    std::shared_ptr<const Reference> find(const std::string& bytes) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(bytes);
        if (it == entries_.end()) return nullptr;
        it->second.used = ++clock_;
        return it->second.ref;
    }

    void keep(const std::string& bytes, std::shared_ptr<const Reference> ref) {
        std::lock_guard lock(mutex_);
        if (cost(bytes, *ref) > budget_) return;
        // The newest clock value makes this entry the last candidate for trim(). If two threads
        // decoded the same bytes, the later one replaces the earlier.
        entries_[bytes] = {std::move(ref), ++clock_};
        trim();
    }

    // A kept reference derived a value: drop what no longer fits.
    void grown() {
        std::lock_guard lock(mutex_);
        trim();
    }

    std::size_t set_budget(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        const std::size_t was = budget_;
        budget_ = bytes;
        trim();
        return was;
    }

    std::size_t total() {
        std::lock_guard lock(mutex_);
        return total_locked();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    struct Entry {
        std::shared_ptr<const Reference> ref;
        std::uint64_t used = 0;
    };

    // The file's bytes are the entry's key, so they are held too.
    static std::size_t cost(const std::string& bytes, const Reference& ref) { return bytes.size() + ref.bytes(); }

    std::size_t total_locked() const {
        std::size_t sum = 0;
        for (const auto& [bytes, e] : entries_) sum += cost(bytes, *e.ref);
        return sum;
    }

    // Drops the entries used longest ago until both bounds hold.
    void trim() {
        // The total is summed anew on each pass because kept references grow between calls. With
        // 33 small entries, one pass drops the least recently used and leaves 32.
        while (!entries_.empty() && (entries_.size() > kKeptReferences || total_locked() > budget_)) {
            auto oldest = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->second.used < oldest->second.used) oldest = it;
            entries_.erase(oldest);
        }
    }

    std::mutex mutex_;
    std::uint64_t clock_ = 0;
    std::size_t budget_ = kKeptReferenceBytes;
    std::unordered_map<std::string, Entry> entries_;
};

Kept& kept() {
    static Kept* k = new Kept;  // searches may still run while the process ends
    return *k;
}

}  // namespace

std::size_t held_bytes(const cv::Mat& m) {
    if (m.empty()) return 0;
    // A 10x10 region of a 1000x1000 grey image counts 1,000,000 bytes, since the region keeps the
    // whole buffer alive.
    if (m.u) return m.u->size;
    return m.total() * m.elemSize();
}

std::shared_ptr<const Reference> load_reference(const std::string& path) {
    const auto file = path_from_utf8(path);
    const auto bytes = file_bytes(file);
    if (bytes)
        if (auto ref = kept().find(*bytes)) return ref;
    auto ref = std::make_shared<const Reference>(_load_gray_any(path), [] { kept().grown(); });
    // Keep it only if the file still holds the bytes it was decoded from.
    if (bytes && file_bytes(file) == bytes) kept().keep(*bytes, ref);
    return ref;
}

namespace detail {

std::size_t set_kept_reference_budget(std::size_t bytes) { return kept().set_budget(bytes); }
std::size_t kept_reference_bytes() { return kept().total(); }
void forget_kept_references() { kept().clear(); }

}  // namespace detail

}  // namespace vision
