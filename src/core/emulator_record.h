#pragma once
// The emulator record: its keys, a new record's form and the read defaults.
#include <array>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace core {

// The 15 keys of a new record, in their order.
inline constexpr std::array<std::string_view, 15> NEW_RECORD_KEYS = {
    "name",          "displayname", "darklings", "darklingslevel", "cityrss",
    "traintroops",   "collectvip",  "alliancehelps", "wait",       "breadoption",
    "woodoption",    "stoneoption", "alliancegifts", "troops",     "bountymissions"};

// The 13 members the editor's save writes, in their order.
inline constexpr std::array<std::string_view, 13> EDITOR_SAVE_KEYS = {
    "displayname", "darklings",   "darklingslevel", "collectvip", "alliancehelps",
    "bountymissions", "wait",     "breadoption",    "woodoption", "stoneoption",
    "zombietype",  "traintroops", "alliancegifts"};

inline constexpr std::array<std::string_view, 3> MONSTER_KINDS = {"Grain", "Lumber", "Herb"};

// A record as "Load Emulators" stores a new serial: name and displayname the
// serial, every other key 0, no monster kind.
Json new_emulator_record(const std::string& serial);

// One emulator's options as a cycle reads them: missing options read 0, a
// missing monster kind "Grain".
struct EmulatorOptions {
    int darklings = 0;
    int darklingslevel = 0;
    int alliancehelps = 0;
    int wait = 0;
    int breadoption = 0;
    int woodoption = 0;
    int stoneoption = 0;
    std::string zombietype = "Grain";
    int collectvip = 0;
    int cityrss = 0;
    int traintroops = 0;
    int alliancegifts = 0;
    int troops = 0;
    int bountymissions = 0;
};

// Reads the options of a record (an empty object gives the defaults). A value
// that is not a whole number (text of digits counts), or one beyond an int,
// fails with a RuntimeError whose sentence names the option.
EmulatorOptions read_options(const Json& record);

// An option as a whole number; missing reads 0.
int option_int(const Json& record, std::string_view key);

// The label a list shows: displayname, else name, else "Unknown".
std::string display_label(const Json& record);

}  // namespace core
