#pragma once
// What the icon search derives from a reference image (its features at each
// scale, its turned edge maps, its resized copies) is made on first use and
// kept with the image. Images read from files are kept by the file's bytes:
// every search still reads its file, so a replaced file takes effect at once.
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

#include "core/once.h"

namespace vision {

// Bytes of memory an image holds: its whole buffer, also when it is a region of a larger one.
std::size_t held_bytes(const cv::Mat& m);

class Reference {
public:
    // `grown`, when given, is called (outside any lock of the reference) each
    // time a derived value has been added.
    explicit Reference(cv::Mat gray, std::function<void()> grown = {})
        : gray_(std::move(gray)), grown_(std::move(grown)) {}
    const cv::Mat& gray() const { return gray_; }

    // The value kept under `key`, made by `make` at the first call; callers at
    // the same moment wait for that one. An error keeps nothing: the next call
    // makes it again. The value's size is counted through held_bytes(const T&).
    template <typename T, typename Make>
    const T& derived(const std::string& key, Make&& make) const {
        std::shared_ptr<Slot> slot;
        {
            std::lock_guard lock(mutex_);
            auto& s = slots_[key];
            if (!s) s = std::make_shared<Slot>();
            slot = s;
        }
        bool added = false;
        core::call_once(slot->once, [&] {
            auto value = std::make_shared<const T>(make());
            const std::size_t bytes = held_bytes(*value) + key.size();
            slot->value = std::move(value);
            derived_bytes_.fetch_add(bytes, std::memory_order_relaxed);
            added = true;
        });
        if (added && grown_) grown_();
        return *static_cast<const T*>(slot->value.get());
    }

    // The grey image and every value derived so far.
    std::size_t bytes() const { return held_bytes(gray_) + derived_bytes_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        core::OnceFlag once;
        std::shared_ptr<const void> value;
    };
    cv::Mat gray_;
    std::function<void()> grown_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::shared_ptr<Slot>> slots_;
    mutable std::atomic<std::size_t> derived_bytes_{0};
};

// The reference image of the file at `path` (UTF-8; through _load_gray_any,
// whose errors reach the caller), with what was derived from it before when
// the file holds the same bytes as then.
std::shared_ptr<const Reference> load_reference(const std::string& path);

// Files kept at most, and the memory they may hold together: each file's bytes
// and its Reference::bytes(), which grow as the searches derive values. The one
// used longest ago goes first. Larger files are not kept, nor is a reference
// that holds more than the whole budget on its own.
inline constexpr std::size_t kKeptReferences = 32;
inline constexpr std::size_t kKeptReferenceBytes = 256u << 20;
inline constexpr std::size_t kMaxKeptFileBytes = 16u << 20;

namespace detail {
// Tests: the budget in force (answers the one before), the bytes kept now, and
// forgetting every kept reference.
std::size_t set_kept_reference_budget(std::size_t bytes);
std::size_t kept_reference_bytes();
void forget_kept_references();
}  // namespace detail

}  // namespace vision
