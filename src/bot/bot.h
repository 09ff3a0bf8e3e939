#pragma once
// The bot object: the start on every emulator of a run, the per-emulator
// cycle and its routines, all reporting through one log function.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "bot/event.h"
#include "core/constants.h"
#include "core/emulator_record.h"
#include "core/types.h"
#include "device/device.h"
#include "vision/counter_text.h"
#include "vision/frame.h"

namespace bot {

// What the start asks of emulator management, one call each. The defaults are
// the functions of src/emulators; tests put their own in place.
struct StartServices {
    std::function<core::PrepareOutcome(const std::string&, const core::LogFn&, const core::CancelFn&)> prepare;
    std::function<bool(const std::string&, const core::LogFn&, const core::CancelFn&)> ensure_resolution;
    std::function<std::string(const std::string&)> frame_size;
    std::function<bool(const std::string&, const core::LogFn&, const core::CancelFn&)> fit_window;
    std::function<std::vector<std::string>(const std::string&)> display_sizes;
    std::function<bool(const std::vector<std::string>&)> sizes_allowed;
};
StartServices default_start_services();

// Gather-tile x for food, wood and herbs, in this order.
inline constexpr int kFoodTileX = 90;
inline constexpr int kWoodTileX = 264;
inline constexpr int kHerbTileX = 435;
// The x coordinates the gathering passes take in turn.
std::vector<int> gather_tiles(const core::EmulatorOptions& options);

// Hunting: the tile of a monster kind (an unknown kind counts as "Grain").
int monster_tile_x(const std::string& zombietype);
inline constexpr int kRequiredStamina = 10;
inline constexpr double kCooldownSeconds = 3600;

class Bot : public std::enable_shared_from_this<Bot> {
public:
    // Cycle threads keep the bot alive: always hold it in a shared_ptr.
    static std::shared_ptr<Bot> create(core::LogFn activity);

    // One line to the log; never fails.
    void activity(const std::string& line) const;

    // The start: prepares and starts a cycle thread for every serial of
    // emulatorlist; returns once the threads are started.
    void begin();
    void set_start_services(StartServices services) { services_ = std::move(services); }

    // The options of the emulator stored under `serial`, read afresh.
    core::EmulatorOptions grabcoordinates(const std::string& serial) const;

    // The body of one cycle thread; returns when the stop flag is set. Errors
    // of any step leave it.
    void startbtn2(const std::string& serial, const device::DevicePtr& device);
    // One gathering pass; answers true when the thread is to end.
    bool gather(device::Device& device, const core::EmulatorOptions& options, const Event& finisheddarklings,
                const std::vector<int>& gatherlist, size_t& gathering);

    // Screen-state checks and alliance help.
    void alliancehelp(device::Device& device);
    void starterchecks(device::Device& device);
    void outsidechecks(device::Device& device);

    // Rewards, gifts and chests.
    void collectrewards(device::Device& device);
    void collectalliancegifts(device::Device& device);
    void collectviprewards(device::Device& device);
    void getalliancechests(device::Device& device);

    // Training and idle rewards.
    void traintroops(device::Device& device);
    void collectidlerewards(device::Device& device);

    // Hunting, and the cool-down that follows a lack of stamina.
    void darklings(device::Device& device, int darklingslvl, int barbs, const std::shared_ptr<Event>& attackingbarbs,
                   const std::shared_ptr<Event>& finisheddarklings, const std::string& zombietype);
    static void darklingsleep(const std::shared_ptr<Event>& finisheddarklings);

    // Recognition.
    vision::Frame _grab_frame(device::Device& device) const;
    std::optional<cv::Point> find_icon(const cv::Mat& frame_gray, const std::string& path) const;
    // A fresh matching frame searched for images/<file>.
    std::optional<cv::Point> search(device::Device& device, const std::string& file) const;
    // A fresh colour screenshot searched for images/<file> by the colour match.
    std::optional<cv::Point> locate(device::Device& device, const std::string& file) const;
    vision::Marches getmarches(device::Device& device) const;
    int getap(device::Device& device) const;

    // Device primitives.
    static void tap(int x, int y, device::Device& device);
    static void swipe(int x, int y, int x2, int y2, int duration, device::Device& device);
    static std::string get_curr_device_screen_img_byte_array(device::Device& device);

private:
    explicit Bot(core::LogFn activity);
    core::LogFn log_function() const;
    // Starts the cycle thread of one prepared emulator; false when it could not.
    void start_cycle_thread(const std::string& serial, const device::DevicePtr& device);

    core::LogFn activity_;
    StartServices services_;
};

// A wait that answered "stop", or the flag set since: the routine returns.
bool stopped(const std::string& wait_answer);

}  // namespace bot
