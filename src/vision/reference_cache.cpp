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

std::optional<std::string> file_bytes(const std::string& path) {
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
        if (entries_.size() >= kKeptReferences && !entries_.contains(bytes)) {
            auto oldest = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->second.used < oldest->second.used) oldest = it;
            entries_.erase(oldest);
        }
        entries_[bytes] = {std::move(ref), ++clock_};
    }

private:
    struct Entry {
        std::shared_ptr<const Reference> ref;
        std::uint64_t used = 0;
    };
    std::mutex mutex_;
    std::uint64_t clock_ = 0;
    std::unordered_map<std::string, Entry> entries_;
};

Kept& kept() {
    static Kept* k = new Kept;  // searches may still run while the process ends
    return *k;
}

}  // namespace

std::shared_ptr<const Reference> load_reference(const std::string& path) {
    const auto bytes = file_bytes(path);
    if (bytes)
        if (auto ref = kept().find(*bytes)) return ref;
    auto ref = std::make_shared<const Reference>(_load_gray_any(path));
    // Keep it only if the file still holds the bytes it was decoded from.
    if (bytes && file_bytes(path) == bytes) kept().keep(*bytes, ref);
    return ref;
}

}  // namespace vision
