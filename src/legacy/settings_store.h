#pragma once
// The settings window's link to the emulator store: find the serial of a
// display name, read a record's name and options, save and delete.
#include <string>

#include "core/emulator_record.h"

namespace legacy {

// The serial (name) of the first record, in store order, whose displayname is
// the given text. Throws core::RuntimeError when none carries it.
std::string grabemulatorid(const std::string& displayname);

// The displayname of the first record with that serial; "failed" goes to
// standard output and the answer is empty when none has it.
std::string grabemulatorname(const std::string& emulatorid);

// The options of the first record with that serial; all 0 and "Grain"
// without one. A stored option that is not a whole number throws.
core::EmulatorOptions grabcoordinates(const std::string& emulatorid);

// What the four Save buttons pass.
struct SettingsValues {
    bool barbs = false;
    std::string entrydarklings;  // the level text
    bool alliancehelps = false;
    double wait = 0;  // the scale's position in minutes
    bool breadoption = false;
    bool woodoption = false;
    bool stoneoption = false;
    std::string zombietype;
    bool collectvip = false;
    std::string displayname;
    bool cityrss = false;
    bool traintroops = false;
    bool alliancegifts = false;
    bool troops = false;
    bool bountymissions = false;
};

// The level text stored for what the entry holds: its digits, "0" when empty.
// Throws core::RuntimeError for anything but a whole number.
std::string level_text(const std::string& entry);

// Round half to even, as the sleep label and the save use.
long long round_half_even(double value);

// Writes the values into every record with that serial, one update through
// emulatordb per field. The level is checked before anything is written.
void save(const SettingsValues& values, const std::string& emulatorid);

// Takes the serial out of emulatorlist and removes every record with it.
void deleteemulator(const std::string& emulatorid);

}  // namespace legacy
