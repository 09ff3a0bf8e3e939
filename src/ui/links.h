#pragma once
// Web addresses the window shows or opens, kept together.
namespace ui::links {

// The maker's address in the welcome line.
inline constexpr const char* MAKER = "https://veradinbots.example";

inline constexpr const char* LDPLAYER_ADB_HELP = "https://www.ldplayer.net/blog/how-to-enable-adb-debugging-in-ldplayer.html";
inline constexpr const char* BLUESTACKS_ADB_HELP =
    "https://support.bluestacks.com/hc/en-us/search?query=Android+Debug+Bridge+BlueStacks+5";
inline constexpr const char* LDPLAYER_HOME = "https://www.ldplayer.net/";
// Placeholder until the community's invite is known.
inline constexpr const char* COMMUNITY_INVITE = "https://discord.gg/INVITE-CODE";

}  // namespace ui::links
