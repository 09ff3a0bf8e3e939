#pragma once
// What the simulated device is: its display, identity, foreground app and
// fault modes. Given on the command line (--key value) and, while it runs,
// through a state file of key=value lines that it re-reads whenever its text
// changes. The same keys serve both:
//
//   physical-size WxH       display size as "wm size" reports it (540x960)
//   override-size WxH|none  the override "wm size WxH" sets
//   density N               physical density (160)
//   override-density N|none
//   boot-id TEXT            /proc/sys/kernel/random/boot_id
//   boot-completed TEXT     getprop sys.boot_completed (1)
//   package NAME, activity NAME   the resumed activity dumpsys reports
//   screen PATH             the PNG to serve (generated from the size when empty)
//   crlf 0|1                shell: output has every LF turned into CR LF
//   slow-ms N               answers start N ms late
//   hang 0|1                answers never come (the stream stays open)
//   drop-after N            the connection to the server is cut after N bytes
//   fault-match TEXT        faults touch only commands containing TEXT
#include <map>
#include <optional>
#include <string>

namespace sim {

struct Size {
    int width = 0;
    int height = 0;
    std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
    bool operator==(const Size&) const = default;
};

// "960x540"; no value for anything else.
std::optional<Size> parse_size(const std::string& text);

struct DeviceState {
    Size physical{540, 960};
    std::optional<Size> override_size;
    int density = 160;
    std::optional<int> override_density;
    std::string boot_id = "00000000-0000-4000-8000-000000000000";
    std::string boot_completed = "1";
    std::string package = "com.example.game";
    std::string activity = ".MainActivity";
    std::string screen;
    bool crlf = false;
    int slow_ms = 0;
    bool hang = false;
    long long drop_after = -1;
    std::string fault_match;

    // The size screenshots have: the override when set, else the physical size.
    Size screen_size() const { return override_size ? *override_size : physical; }

    // Sets one key; false for an unknown key or a value it cannot read.
    bool set(const std::string& key, const std::string& value);
};

// key=value lines; blank lines and lines starting with # are skipped.
std::map<std::string, std::string> parse_state_text(const std::string& text);

}  // namespace sim
