// The bluestacks.conf edits, their backups and the settings marker under a
// folder whose name is not ANSI text, here and, built with mingw-w64, under
// wine; on Windows also a file that BlueStacks holds for a moment and one
// marked read-only.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "check.h"
#include "core/errors.h"
#include "core/store_file.h"
#include "emulators/bluestacks_settings.h"
#include "platform/environment.h"

namespace {

namespace fs = std::filesystem;

const std::string kConf = "bst.enable_programmatic_ads=\"1\"\r\n"
                          "bst.instance.Pie64.adb_port=\"5555\"\r\n"
                          "bst.instance.Pie64.fb_width=\"1280\"\r\n";

fs::path conf_under_non_ascii_folder(const check::TempFolder& temp) {
    const fs::path dir =
        temp.path() / platform::path_from_utf8("BlueStacks Caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97");
    fs::create_directories(dir);
    const fs::path conf = dir / "bluestacks.conf";
    check::write_file(conf, kConf);
    return conf;
}

}  // namespace

CHECK_CASE(ConfEditsAndBackupsUnderANonAsciiFolder) {
    check::TempFolder temp;
    const fs::path conf = conf_under_non_ascii_folder(temp);
    emulators::check_config_writable(conf);
    CHECK(emulators::save_bluestacks_ads_off(conf));
    CHECK(!emulators::save_bluestacks_ads_off(conf));
    CHECK(emulators::save_bluestacks_custom_resolution(conf, "Pie64"));
    emulators::write_settings_marker(conf);
    CHECK_EQ(check::read_file(conf), "bst.enable_programmatic_ads=\"0\"\r\n"
                                     "bst.instance.Pie64.adb_port=\"5555\"\r\n"
                                     "bst.instance.Pie64.fb_width=\"960\"\r\n"
                                     "bst.custom_resolutions=\"960 x 540\"\r\n"
                                     "bst.instance.Pie64.custom_resolution_selected=\"1\"\r\n"
                                     "bst.instance.Pie64.fb_height=\"540\"\r\n"
                                     "bst.instance.Pie64.dpi=\"160\"\r\n");
    CHECK_EQ(check::read_file(emulators::side_file(conf, emulators::ADS_BACKUP_SUFFIX)), kConf);
    std::string ads_off = kConf;
    ads_off[29] = '0';
    CHECK_EQ(check::read_file(emulators::side_file(conf, emulators::RESOLUTION_BACKUP_SUFFIX)), ads_off);
    CHECK_EQ(check::read_file(emulators::side_file(conf, emulators::SETTINGS_MARKER_SUFFIX)),
             emulators::SETTINGS_MARKER_CONTENT);
    // Nothing else stands in the folder: no temporary file of a backup is left.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(conf.parent_path())) files += entry.is_regular_file() ? 1 : 0;
    CHECK_EQ(files, 4);
}

#ifdef _WIN32
// BlueStacks writes its file now and then, holding it open without letting
// others write: the edit waits for it, then goes on.
CHECK_CASE(ConfHeldByAnotherProgramForAMomentIsWaitedFor) {
    check::TempFolder temp;
    const fs::path conf = conf_under_non_ascii_folder(temp);
    HANDLE other = CreateFileW(conf.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(other != INVALID_HANDLE_VALUE);
    // Held now: not a file this user may not write.
    emulators::check_config_writable(conf);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        CloseHandle(other);
    });
    const std::string error = check::error_of([&] { emulators::save_bluestacks_ads_off(conf); });
    release.join();
    CHECK_EQ(error, "(no error)");
    CHECK_EQ(check::read_file(conf).substr(0, 32), "bst.enable_programmatic_ads=\"0\"\r");
}

// A file marked read-only is found out before anything happens, and the
// restart's sentence says what lifts the attribute (running as administrator
// does not).
CHECK_CASE(ConfMarkedReadOnlyCannotBeWritten) {
    check::TempFolder temp;
    const fs::path conf = conf_under_non_ascii_folder(temp);
    CHECK(SetFileAttributesW(conf.c_str(), FILE_ATTRIBUTE_READONLY));
    int code = 0;
    try {
        emulators::check_config_writable(conf);
    } catch (const core::ReadOnlyFileError& e) {
        code = e.code();
        CHECK_EQ(std::string(e.what()), core::store_file::display(conf) + " cannot be written: the file is marked read-only");
    }
    CHECK(emulators::access_refused(code));
    CHECK_EQ(check::error_of([&] { emulators::check_restart_patch(conf, "Pie64", true); }),
             core::store_file::display(conf) +
                 " cannot be written: the file is marked read-only; BlueStacks was not stopped and nothing was "
                 "changed. Clear the Read-only attribute in the file's Properties");
    CHECK(SetFileAttributesW(conf.c_str(), FILE_ATTRIBUTE_NORMAL));
    CHECK_EQ(check::read_file(conf), kConf);
}
#endif
