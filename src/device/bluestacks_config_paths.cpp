// Where BlueStacks keeps its configuration: PROGRAMDATA's data folders, then
// the folders the registry names. No Qt here, so the Win32 build runs it under
// wine with non-ASCII folder names.
#include <array>
#include <exception>
#include <set>

#include "device/bluestacks_ports.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace device {
namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 3> kDataFolders = {"BlueStacks_nxt", "BlueStacks", "BlueStacks_msi5"};
constexpr const char* kConfigName = "bluestacks.conf";

}  // namespace

std::vector<fs::path> bluestacks_config_paths() {
    std::vector<fs::path> roots;
    const fs::path base =
        platform::path_from_utf8(platform::environment_value("PROGRAMDATA").value_or("C:\\ProgramData"));
    for (const char* name : kDataFolders) roots.push_back(base / name);

    auto reg = platform::registry();
    for (auto hive : {platform::Hive::LocalMachine, platform::Hive::CurrentUser})
        for (auto view : {platform::RegistryView::Bits64, platform::RegistryView::Bits32})
            for (const char* name : kDataFolders) {
                std::optional<std::string> value;
                try {
                    value = reg->read_string(hive, view, std::string("SOFTWARE\\") + name, "UserDefinedDir");
                } catch (const std::exception&) {
                    continue;
                }
                if (value && !value->empty())
                    roots.push_back(platform::path_from_utf8(platform::expand_environment_references(*value)));
            }

    std::vector<fs::path> paths;
    std::set<std::string> seen;
    for (const auto& root : roots) {
        const fs::path p = root / kConfigName;
        if (seen.insert(platform::windows_path_key(platform::path_to_utf8(p))).second) paths.push_back(p);
    }
    return paths;
}

}  // namespace device
