#include "legacy/settings_store.h"

#include <cmath>

#include "core/console.h"
#include "core/errors.h"
#include "core/run_state.h"
#include "core/store.h"

namespace legacy {

namespace {

std::shared_ptr<core::EmulatorStore> fresh_handle() { return core::EmulatorStore::open(core::STORE_FILE); }

std::string text_of(const core::Json& v) { return v.is_string() ? v.get<std::string>() : core::dump_json_text(v); }

void print_records(const std::vector<core::Document>& docs) {
    core::Json list = core::Json::array();
    for (const auto& d : docs) list.push_back(d.record);
    core::say(core::dump_json_text(list));
}

}  // namespace

std::string grabemulatorid(const std::string& displayname) {
    const auto found = fresh_handle()->search(core::Query().displayname() == displayname);
    if (found.empty()) throw core::RuntimeError("No emulator is stored under the name \"" + displayname + "\".");
    const auto& record = found.front().record;
    auto it = record.find("name");
    return it == record.end() ? std::string() : text_of(*it);
}

std::string grabemulatorname(const std::string& emulatorid) {
    auto db = fresh_handle();
    core::say(emulatorid);
    const auto found = db->search(core::Query().name() == emulatorid);
    print_records(found);
    if (!found.empty()) {
        auto it = found.front().record.find("displayname");
        if (it != found.front().record.end()) {
            const std::string name = text_of(*it);
            core::say(name);
            return name;
        }
    }
    core::say("failed");
    return {};
}

core::EmulatorOptions grabcoordinates(const std::string& emulatorid) {
    const auto found = fresh_handle()->search(core::Query().name() == emulatorid);
    print_records(found);
    if (found.empty()) return {};
    return core::read_options(found.front().record);
}

std::string level_text(const std::string& entry) {
    if (entry.empty()) return "0";
    if (entry.size() > 9) throw core::RuntimeError("The monster level \"" + entry + "\" is too large.");
    for (char c : entry)
        if (c < '0' || c > '9')
            throw core::RuntimeError("The monster level must be a whole number, not \"" + entry + "\".");
    return entry;
}

long long round_half_even(double value) {
    // nearbyint rounds in the current mode, which is to nearest, ties to even.
    return static_cast<long long>(std::nearbyint(value));
}

void save(const SettingsValues& v, const std::string& emulatorid) {
    const std::string level = level_text(v.entrydarklings);
    auto db = core::emulatordb();
    if (!db) throw core::RuntimeError("The emulator store is not open.");
    const auto test = core::where("name", emulatorid);
    auto set = [&](const char* key, core::Json value) {
        core::Json fields = core::Json::object();
        fields[key] = std::move(value);
        db->update(fields, test);
    };
    auto flag = [](bool b) { return b ? 1 : 0; };

    core::say(v.barbs ? "True" : "False");
    if (!v.barbs) core::say("darklings 0");
    set("darklings", flag(v.barbs));
    set("darklingslevel", level);
    set("displayname", v.displayname);
    core::say(v.displayname);
    set("cityrss", flag(v.cityrss));
    set("traintroops", flag(v.traintroops));
    set("collectvip", flag(v.collectvip));
    set("alliancehelps", flag(v.alliancehelps));
    set("breadoption", flag(v.breadoption));
    for (auto kind : core::MONSTER_KINDS)
        if (v.zombietype == kind) set("zombietype", v.zombietype);
    set("stoneoption", flag(v.stoneoption));
    set("woodoption", flag(v.woodoption));
    set("alliancegifts", flag(v.alliancegifts));
    set("troops", flag(v.troops));
    set("bountymissions", flag(v.bountymissions));
    set("wait", round_half_even(v.wait));
}

void deleteemulator(const std::string& emulatorid) {
    core::emulatorlist().remove(emulatorid);
    fresh_handle()->remove(core::where("name", emulatorid));
}

}  // namespace legacy
