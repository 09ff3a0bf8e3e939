#pragma once
// The Android side of the simulated device: answers the services the server
// opens ("shell:CMD", "exec:CMD") from its state and its scene, records input
// and display changes in the trace file, and tells the transport which fault
// to play.
//
// Commands: wm size [WxH|reset], wm density [N|reset], getprop sys.boot_completed,
// cat /proc/sys/kernel/random/boot_id, dumpsys activity activities,
// [/system/bin/]screencap -p, input ..., echo ...; anything else answers
// "/system/bin/sh: NAME: not found".
//
// Trace file: one line per event, the command text as the device received it,
// for every input command ("input tap 270 480", "input swipe 1 2 3 4 1000")
// and every display change ("wm size 960x540", "wm density reset").
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device_state.h"
#include "scene.h"

namespace sim {

// Splits a command line the way a shell does: blanks separate words, quotes
// and backslashes keep them together.
std::vector<std::string> split_command(const std::string& line);

struct Reply {
    std::string bytes;
    int slow_ms = 0;
    bool hang = false;
    long long drop_after = -1;
};

class DeviceModel {
public:
    // Empty paths: no trace file, no state file.
    DeviceModel(DeviceState initial, std::unique_ptr<Scene> scene, std::string trace_path = {},
                std::string state_path = {});

    // The answer to a service, or no value for a service the device does not offer.
    std::optional<Reply> open(const std::string& service);

    // The state as it is now (after re-reading the state file).
    DeviceState state();

private:
    void refresh_locked();
    void persist_locked(const std::string& key, const std::string& value);
    void trace_locked(const std::string& line);
    std::string run_locked(const std::string& raw, const std::vector<std::string>& words);

    std::mutex mutex_;
    DeviceState state_;
    std::unique_ptr<Scene> scene_;
    std::string trace_path_;
    std::string state_path_;
    std::string state_text_;
};

}  // namespace sim
