// Store and run-control subcommands.
#include <iostream>

#include "core/emulator_record.h"
#include "core/run_state.h"
#include "core/store.h"
#include "probe.h"

namespace {

using probe::Args;

int store_add(const Args& args) {
    if (args.empty()) throw probe::UsageError{};
    auto db = core::EMULATOR_DB();
    for (const auto& serial : args) {
        if (serial.empty() || serial.size() >= 40) continue;
        if (const auto id = db->insert_unless(core::where("name", serial), core::new_emulator_record(serial)))
            std::cout << *id << "\t" << serial << "\n";
    }
    return 0;
}

int store_list(const Args& args) {
    if (!args.empty()) throw probe::UsageError{};
    for (const auto& doc : core::EMULATOR_DB()->all())
        std::cout << doc.id << "\t" << core::dump_json_text(doc.record) << "\n";
    return 0;
}

// A given value: a whole number is stored as a number, anything else as text.
core::Json value_of(const std::string& text) {
    const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t digits = text.size() - start;
    bool whole = digits > 0 && digits <= 9;
    for (size_t i = start; whole && i < text.size(); ++i) whole = text[i] >= '0' && text[i] <= '9';
    if (whole) return std::stoi(text);
    return text;
}

int store_save(const Args& args) {
    if (args.empty()) throw probe::UsageError{};
    const std::string serial = args[0];
    auto db = core::EMULATOR_DB();
    const auto found = db->search(core::where("name", serial));
    const core::Json current = found.empty() ? core::Json::object() : found.front().record;
    const auto options = core::read_options(current);
    core::Json fields = core::Json::object();
    for (auto key : core::EDITOR_SAVE_KEYS) {
        const std::string k(key);
        if (k == "displayname")
            fields[k] = core::display_label(current) == "Unknown" ? serial : core::display_label(current);
        else if (k == "zombietype")
            fields[k] = options.zombietype;
        else
            fields[k] = core::option_int(current, k);
    }
    for (size_t i = 1; i < args.size(); ++i) {
        const auto eq = args[i].find('=');
        if (eq == std::string::npos) throw probe::UsageError{};
        const std::string key = args[i].substr(0, eq);
        if (!fields.contains(key)) {
            std::cerr << "not a member of the editor's save: " << key << "\n";
            return 2;
        }
        fields[key] = key == "displayname" || key == "zombietype" ? core::Json(args[i].substr(eq + 1))
                                                                   : value_of(args[i].substr(eq + 1));
    }
    const auto ids = db->update(fields, core::where("name", serial));
    std::cout << ids.size() << "\n";
    return 0;
}

int store_rekey(const Args& args) {
    if (args.size() != 2) throw probe::UsageError{};
    core::rekey_store_serial(args[0], args[1]);
    return 0;
}

int kill_adb(const Args& args) {
    if (!args.empty()) throw probe::UsageError{};
    core::killprogram();
    return 0;
}

VERADIN_PROBE("store-add", "SERIAL...", store_add);
VERADIN_PROBE("store-list", "", store_list);
VERADIN_PROBE("store-save", "SERIAL [key=value...]", store_save);
VERADIN_PROBE("store-rekey", "OLD NEW", store_rekey);
VERADIN_PROBE("kill-server", "", kill_adb);

}  // namespace
