#include "core/emulator_record.h"

#include <charconv>
#include <cmath>
#include <cstdint>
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
    constexpr long long lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
    auto bad = [&] {
        return RuntimeError("The option " + std::string(key) + " holds " + dump_json_text(v) +
                            ", which is not a whole number.");
    };
    auto out_of_range = [&] {
        return RuntimeError("The option " + std::string(key) + " holds " + dump_json_text(v) +
                            ", which is beyond the whole numbers an option holds (" + std::to_string(lowest) +
                            " to " + std::to_string(highest) + ").");
    };
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    // Unsigned first: an unsigned value is an integer too, and read as a
    // signed one 18446744073709551615 would be -1.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(highest)) throw out_of_range();
        return static_cast<int>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < lowest || n > highest) throw out_of_range();
        return static_cast<int>(n);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isnan(d)) throw bad();
        if (std::trunc(d) < static_cast<double>(lowest) || std::trunc(d) > static_cast<double>(highest))
            throw out_of_range();
        return static_cast<int>(std::trunc(d));
    }
    if (v.is_string()) {
        // The legacy settings window stores the level as decimal text.
        const std::string t = trimmed(v.get<std::string>());
        const size_t sign = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
        if (sign == t.size()) throw bad();
        for (size_t k = sign; k < t.size(); ++k)
            if (t[k] < '0' || t[k] > '9') throw bad();
        long long n = 0;
        const char* first = t.data() + (t[0] == '+' ? 1 : 0);
        if (std::from_chars(first, t.data() + t.size(), n).ec != std::errc{} || n < lowest || n > highest)
            throw out_of_range();
        return static_cast<int>(n);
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
