// veradin-probe's emulator subcommands, run as a separate program against a
// desktop described in a file, fake netstat/console programs and a simulated device.
#include <gtest/gtest.h>

#include "platform/sim_desktop.h"
#include "support/adb/adb_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(ProbeEmulators, SubcommandsFromTheShell) {
    testsupport::AdbServer server;
    testsupport::SimDevice device(server);  // 540x960
    testsupport::TempDir dir;
    const auto bin = dir / "bin";
    testsupport::write_script(bin / "netstat.exe", "echo '  TCP    127.0.0.1:" + std::to_string(device.port()) +
                                                       "    0.0.0.0:0    LISTENING    4242'\n");
    testsupport::write_script(bin / "powershell.exe", "exit 1\n");
    const auto console = dir / "LDPlayer9/ldconsole.exe";
    testsupport::write_script(console, "echo \"console: $*\"\n");
    testsupport::write_file(dir / "bluestacks.conf", "bst.instance.Pie64.adb_port=\"" + std::to_string(device.port()) +
                                                         "\"\r\nbst.enable_programmatic_ads=\"1\"\r\n");
    fs::create_directories(dir / "ProgramData/BlueStacks_nxt");
    fs::copy_file(dir / "bluestacks.conf", dir / "ProgramData/BlueStacks_nxt/bluestacks.conf");

    platform::sim::Desktop desktop(dir / "desktop.json");
    platform::sim::Window top;
    top.pid = 4242;
    top.class_name = "Qt5154QWindowOwnDCIcon";
    top.title = "BlueStacks App Player";
    top.width = 1000;
    top.height = 620;
    top.frame = {8, 31, 8, 8};
    const auto top_handle = desktop.add_window(top);
    platform::sim::Window render;
    render.pid = 4242;
    render.parent = top_handle;
    render.class_name = "BlueStacksApp";
    render.title = "_ctl.Window";
    render.width = 940;
    render.height = 500;
    const auto render_handle = desktop.add_window(render);

    auto env = server.environment();
    env.emplace_back(platform::sim::DESKTOP_ENV, (dir / "desktop.json").string());
    env.emplace_back("PATH", bin.string() + ":/usr/bin:/bin");
    env.emplace_back("LDPLAYER_CONSOLE", console.string());
    env.emplace_back("PROGRAMDATA", (dir / "ProgramData").string());
    env.emplace_back("VERADIN_SIM_DRIVES", std::nullopt);
    const auto probe = [&](const std::vector<std::string>& args) {
        return testsupport::run(testsupport::binary("veradin-probe"), args, server.workdir(), env, 60);
    };
    const auto serial = device.serial();

    auto r = probe({"sizes", serial});
    EXPECT_EQ(r.out, "native: 540x960\neffective: 540x960\nscreenshot: 540x960\n") << r.err;

    r = probe({"find-window", serial});
    EXPECT_EQ(r.out, "top: " + std::to_string(top_handle) + " qt5154qwindowowndcicon/bluestacks app player client " +
                         "984x581\nrender: " + std::to_string(render_handle) + " bluestacksapp/_ctl.window client " +
                         "940x500\n")
        << r.err;

    r = probe({"fit", serial});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, serial + ": Window game area is 940x500. Resizing only the playable area to 540x960; emulator "
                              "chrome/sidebars are excluded.\nouter: 600x1080\ngame area: 540x960\ntrue\n");

    desktop.update_window(render_handle, [](auto& w) { w.class_name = "Toolbar"; });
    r = probe({"fit", serial});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, serial + ": Window resize failed: Could not uniquely identify the emulator render window for " +
                         serial + " (matched 0 windows; processes [4242]; child windows: toolbar/_ctl.window). Keep "
                                  "the emulator open in windowed mode and try again.. Bot not started for this "
                                  "instance.\nfalse\n");

    r = probe({"bs-ads", (dir / "bluestacks.conf").string()});
    const auto conf = testsupport::read_file(dir / "bluestacks.conf");
    EXPECT_EQ(r.out, "ads: on (\"1\" at byte " + std::to_string(conf.find("ads=\"1") + 5) + ")\n")
        << r.err;
    r = probe({"bs-config", serial});
    EXPECT_EQ(r.out, (dir / "ProgramData/BlueStacks_nxt/bluestacks.conf").string() + "\n") << r.err;

    r = probe({"find-console"});
    EXPECT_EQ(r.out, console.string() + "\n");
    r = probe({"ld-set-resolution", "3"});
    EXPECT_EQ(r.out, "console: modify --index 3 --resolution 960,540,160\n") << r.err;
}

}  // namespace
