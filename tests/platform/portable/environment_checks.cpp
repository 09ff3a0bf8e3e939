// The environment, the PATH walk and the BlueStacks configuration lookup with
// non-ASCII folder names. Runs here and, built with mingw-w64, under wine,
// where getenv's ANSI bytes would lose such names.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "core/paths.h"
#include "device/bluestacks_ports.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using platform::environment_value;
using platform::path_from_utf8;
using platform::path_to_utf8;

// "Café" in NFC, and a name no ANSI code page holds.
const std::string CAFE = "Caf\xC3\xA9";
const std::string CHINESE = "\xE4\xB8\xAD\xE6\x96\x87";

#ifdef _WIN32
const char PATH_SEPARATOR = ';';
#else
const char PATH_SEPARATOR = ':';
#endif

// Sets a variable for the lifetime of the object.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)), previous_(environment_value(name_)) {
        platform::set_environment_value(name_, value);
    }
    ~ScopedVariable() { platform::set_environment_value(name_, previous_); }

private:
    std::string name_;
    std::optional<std::string> previous_;
};

class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const fs::path& p) : previous_(fs::current_path()) { fs::current_path(p); }
    ~ScopedWorkingFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

class ScopedRegistry {
public:
    ScopedRegistry() : registry(std::make_shared<platform::SimulatedRegistry>()) { platform::set_registry(registry); }
    ~ScopedRegistry() { platform::set_registry(nullptr); }
    std::shared_ptr<platform::SimulatedRegistry> registry;
};

}  // namespace

CHECK_CASE(NonAsciiValuesSurviveTheEnvironment) {
    const std::string value = "C:\\Users\\" + CAFE + "\\" + CHINESE;
    {
        ScopedVariable v("VERADIN_CHECK_VALUE", value);
        CHECK_EQ(environment_value("VERADIN_CHECK_VALUE").value_or("(unset)"), value);
        CHECK_EQ(platform::expand_environment_references("%VERADIN_CHECK_VALUE%\\x"), value + "\\x");
        CHECK_EQ(platform::expand_environment_references("${VERADIN_CHECK_VALUE}/$VERADIN_CHECK_VALUE"),
                 value + "/" + value);
    }
    CHECK_EQ(environment_value("VERADIN_CHECK_VALUE").value_or("(unset)"), "(unset)");
    CHECK_EQ(platform::expand_environment_references("%VERADIN_CHECK_VALUE%/" + CAFE),
             "%VERADIN_CHECK_VALUE%/" + CAFE);
}

// Folders that do not exist, a file where a folder should be and empty entries
// come first; the program in the non-ASCII folder is found all the same.
CHECK_CASE(ThePathWalkFindsAProgramInANonAsciiFolder) {
    check::TempFolder temp;
    const fs::path folder = temp.path() / path_from_utf8(CAFE + " " + CHINESE) / "bin";
    const fs::path program = folder / "ldconsole.exe";
    check::write_file(program, "console");
    check::write_file(temp.path() / "not-a-folder", "");
    fs::create_directories(temp.path() / "cwd");
    const std::string path = path_to_utf8(temp.path() / "absent") + PATH_SEPARATOR +
                             path_to_utf8(temp.path() / "not-a-folder") + PATH_SEPARATOR + PATH_SEPARATOR +
                             path_to_utf8(folder);
    ScopedVariable p("PATH", path);
    ScopedWorkingFolder cwd(temp.path() / "cwd");
    const auto found = platform::find_program("ldconsole.exe");
    CHECK(found.has_value());
    if (found) CHECK_EQ(path_to_utf8(*found), path_to_utf8(program));
    const auto folders = platform::path_folders();
    CHECK_EQ(folders.size(), 3u);
    if (!folders.empty()) CHECK_EQ(path_to_utf8(folders.back()), path_to_utf8(folder));
    CHECK(!platform::find_program("dnconsole.exe").has_value());
    // The working folder comes first.
    check::write_file(temp.path() / "cwd" / "ldconsole.exe", "here");
    const auto here = platform::find_program("ldconsole.exe");
    CHECK(here.has_value());
    if (here) CHECK_EQ(check::read_file(*here), "here");
}

// PROGRAMDATA and a registered folder (through %VAR%) both under non-ASCII
// names: the lookup lists their files, each once, and they open.
CHECK_CASE(TheConfigLookupFindsFilesUnderNonAsciiFolders) {
    check::TempFolder temp;
    const fs::path programdata = temp.path() / path_from_utf8("ProgramData " + CAFE);
    const fs::path engines = temp.path() / path_from_utf8("Donn\xC3\xA9" "es " + CHINESE);
    check::write_file(programdata / "BlueStacks" / "bluestacks.conf", "bst.instance.Pie64.adb_port=\"5555\"\n");
    check::write_file(engines / "bluestacks.conf", "bst.instance.Nougat.adb_port=\"5565\"\n");
    ScopedVariable data("PROGRAMDATA", path_to_utf8(programdata));
    ScopedVariable root("VERADIN_CHECK_ROOT", path_to_utf8(temp.path()));
    ScopedRegistry r;
    using platform::Hive;
    using platform::RegistryView;
    const std::string registered = "%VERADIN_CHECK_ROOT%/Donn\xC3\xA9" "es " + CHINESE;
    r.registry->set(Hive::LocalMachine, RegistryView::Bits64, "SOFTWARE\\BlueStacks_nxt", "UserDefinedDir", registered);
    // The same folder again, in other letters' case: listed once.
    r.registry->set(Hive::CurrentUser, RegistryView::Bits64, "SOFTWARE\\BlueStacks", "UserDefinedDir",
                    "%VERADIN_CHECK_ROOT%/DONN\xC3\x89" "ES " + CHINESE);

    const auto paths = device::bluestacks_config_paths();
    CHECK_EQ(paths.size(), 4u);
    std::vector<std::string> contents;
    for (const auto& p : paths) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) contents.push_back(check::read_file(p));
    }
    CHECK_EQ(contents.size(), 2u);
    if (contents.size() == 2) {
        CHECK_EQ(contents[0], "bst.instance.Pie64.adb_port=\"5555\"\n");
        CHECK_EQ(contents[1], "bst.instance.Nougat.adb_port=\"5565\"\n");
    }
    if (!paths.empty()) CHECK_EQ(path_to_utf8(paths[0]), path_to_utf8(programdata / "BlueStacks_nxt" / "bluestacks.conf"));
}

// The portable UTF-8 path conversions that the store, the edits and the
// recognition use name the same file as the platform's own, and come back whole.
CHECK_CASE(Utf8PathsNameTheFileTheSystemNames) {
    const std::string name = "Caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80";
    CHECK(core::path_from_utf8(name) == platform::path_from_utf8(name));
    CHECK_EQ(core::path_to_utf8(core::path_from_utf8(name)), name);
    // MinGW's path::string() answers UTF-8, which the program runner relies on.
    CHECK_EQ(core::path_from_utf8(name).string(), name);
    check::TempFolder temp;
    const auto file = temp.path() / core::path_from_utf8(name);
    check::write_file(file, "x");
    CHECK(std::filesystem::exists(platform::path_from_utf8(core::path_to_utf8(file))));
}

CHECK_CASE(WindowsPathKeysIgnoreCaseAndSpelling) {
    CHECK_EQ(platform::windows_path_key("C:/Users/CAF\xC3\x89//x/./y"), platform::windows_path_key("c:\\users\\caf\xC3\xA9\\x\\y"));
    CHECK_EQ(platform::windows_path_key("C:/Users/Caf\xC3\xA9"), "c:\\users\\caf\xC3\xA9");
    CHECK(platform::windows_path_key("C:\\a\\b") != platform::windows_path_key("C:\\a\\c"));
    CHECK_EQ(platform::lower_case("\xC3\x89" "CRAN " + CHINESE), "\xC3\xA9" "cran " + CHINESE);
}
