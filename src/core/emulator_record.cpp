#include "core/emulator_record.h"

#include <cmath>
#include <limits>

#include "core/errors.h"
#include "core/text.h"

namespace core {

Json new_emulator_record(const std::string& serial) {
    Json record = Json::object();
    for (auto key : NEW_RECORD_KEYS) {
        if (key == "name" || key == "displayname")
            record[std::string(key)] = serial;
        else
            record[std::string(key)] = 0;
    }
    return record;
}

namespace {

int to_int(const Json& v, std::string_view key) {
    auto bad = [&] {
        return RuntimeError("The option " + std::string(key) + " holds " + dump_json_text(v) +
                            ", which is not a whole number.");
    };
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) {
        const auto n = v.get<long long>();
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) throw bad();
        return static_cast<int>(n);
    }
    if (v.is_number_unsigned()) {
        const auto n = v.get<unsigned long long>();
        if (n > static_cast<unsigned long long>(std::numeric_limits<int>::max())) throw bad();
        return static_cast<int>(n);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<int>::max()) throw bad();
        return static_cast<int>(std::trunc(d));
    }
    if (v.is_string()) {
        // The legacy settings window stores the level as decimal text.
        const std::string t = trimmed(v.get<std::string>());
        size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
        if (i == t.size() || t.size() - i > 9) throw bad();
        for (size_t k = i; k < t.size(); ++k)
            if (t[k] < '0' || t[k] > '9') throw bad();
        return std::stoi(t);
    }
    throw bad();
}

}  // namespace

int option_int(const Json& record, std::string_view key) {
    if (!record.is_object()) return 0;
    auto it = record.find(std::string(key));
    if (it == record.end()) return 0;
    return to_int(*it, key);
}

EmulatorOptions read_options(const Json& record) {
    EmulatorOptions o;
    o.darklings = option_int(record, "darklings");
    o.darklingslevel = option_int(record, "darklingslevel");
    o.alliancehelps = option_int(record, "alliancehelps");
    o.wait = option_int(record, "wait");
    o.breadoption = option_int(record, "breadoption");
    o.woodoption = option_int(record, "woodoption");
    o.stoneoption = option_int(record, "stoneoption");
    if (record.is_object()) {
        auto it = record.find("zombietype");
        if (it != record.end()) o.zombietype = it->is_string() ? it->get<std::string>() : dump_json_text(*it);
    }
    o.collectvip = option_int(record, "collectvip");
    o.cityrss = option_int(record, "cityrss");
    o.traintroops = option_int(record, "traintroops");
    o.alliancegifts = option_int(record, "alliancegifts");
    o.troops = option_int(record, "troops");
    o.bountymissions = option_int(record, "bountymissions");
    return o;
}

std::string display_label(const Json& record) {
    auto text = [&](const char* key) -> std::string {
        auto it = record.find(key);
        if (it == record.end() || it->is_null()) return {};
        return it->is_string() ? it->get<std::string>() : dump_json_text(*it);
    };
    if (!record.is_object()) return "Unknown";
    std::string label = text("displayname");
    if (label.empty()) label = text("name");
    return label.empty() ? "Unknown" : label;
}

}  // namespace core
