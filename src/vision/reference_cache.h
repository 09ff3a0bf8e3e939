#pragma once
// What the icon search derives from a reference image (its features at each
// scale, its turned edge maps, its resized copies) is made on first use and
// kept with the image. Images read from files are kept by the file's bytes:
// every search still reads its file, so a replaced file takes effect at once.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <map>

#include <opencv2/core.hpp>

namespace vision {

class Reference {
public:
    explicit Reference(cv::Mat gray) : gray_(std::move(gray)) {}
    const cv::Mat& gray() const { return gray_; }

    // The value kept under `key`, made by `make` at the first call; callers at
    // the same moment wait for that one. An error keeps nothing.
    template <typename T, typename Make>
    const T& derived(const std::string& key, Make&& make) const {
        std::shared_ptr<Slot> slot;
        {
            std::lock_guard lock(mutex_);
            auto& s = slots_[key];
            if (!s) s = std::make_shared<Slot>();
            slot = s;
        }
        std::call_once(slot->once, [&] { slot->value = std::make_shared<const T>(make()); });
        return *static_cast<const T*>(slot->value.get());
    }

private:
    struct Slot {
        std::once_flag once;
        std::shared_ptr<const void> value;
    };
    cv::Mat gray_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::shared_ptr<Slot>> slots_;
};

// The reference image of the file at `path` (through _load_gray_any, whose
// errors reach the caller), with what was derived from it before when the file
// holds the same bytes as then.
std::shared_ptr<const Reference> load_reference(const std::string& path);

// Files kept at most; the one used longest ago goes first. Larger files are not kept.
inline constexpr std::size_t kKeptReferences = 32;
inline constexpr std::size_t kMaxKeptFileBytes = 16u << 20;

}  // namespace vision
