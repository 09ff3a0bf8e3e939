// Readings of bluestacks.conf content; the edits are in bluestacks_config_edit.cpp.
#include "emulators/bluestacks_settings.h"

#include <utility>

#include "core/text.h"
#include "emulators/bluestacks_config.h"

namespace emulators {

std::optional<std::string> _bluestacks_conf_get(const std::string& data, const std::string& key) {
    const auto value = bluestacks_conf_bytes(data, key);
    if (!value) return std::nullopt;
    return core::utf8_text(*value);
}

bool bluestacks_resolution_configured(const std::string& data, const std::string& instance, int width, int height,
                                      int dpi) {
    const auto list = bluestacks_conf_bytes(data, "bst.custom_resolutions").value_or("");
    if (!custom_resolution_listed(list, width, height)) return false;
    const std::string prefix = "bst.instance." + instance + ".";
    if (_bluestacks_conf_get(data, prefix + "custom_resolution_selected").value_or("0") != "1") return false;
    for (const auto& [name, wanted] : {std::pair<const char*, int>{"fb_width", width},
                                       {"fb_height", height},
                                       {"dpi", dpi}}) {
        const auto v = _bluestacks_conf_get(data, prefix + name);
        if (!v || *v != std::to_string(wanted)) return false;
    }
    return true;
}

}  // namespace emulators
