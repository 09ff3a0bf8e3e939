// Parsers of outside text, as tables of literal output.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "core/errors.h"
#include "emulators/bluestacks_config.h"
#include "emulators/display_sizes.h"
#include "emulators/ldplayer_console.h"
#include "emulators/window_fit.h"
#include "emulators/window_search.h"

namespace {

using namespace emulators;

TEST(NetstatParser, ListenersOfOnePort) {
    const std::string output =
        "\n"
        "Active Connections\n"
        "\n"
        "  Proto  Local Address          Foreign Address        State           PID\n"
        "  TCP    0.0.0.0:5555           0.0.0.0:0              LISTENING       4242\r\n"
        "  TCP    127.0.0.1:5555         0.0.0.0:0              ABHÖREN         4243\n"     // localised state
        "  TCP    [::]:5555              [::]:0                 LISTENING       4244\n"     // IPv6
        "  tcp    127.0.0.1:5555         0.0.0.0:0              LISTEN          4245\n"     // lower-case proto
        "  TCP    127.0.0.1:5555         127.0.0.1:50123        ESTABLISHED     5000\n"     // a connection
        "  TCP    127.0.0.1:50123        127.0.0.1:5555         ESTABLISHED     5001\n"     // its other end
        "  TCP    0.0.0.0:5555           0.0.0.0:0              LISTENING       0\n"        // pid 0
        "  TCP    0.0.0.0:55555          0.0.0.0:0              LISTENING       5002\n"     // another port
        "  TCP    0.0.0.0:15555          0.0.0.0:0              LISTENING       5003\n"
        "  TCP    0.0.0.0:5555           0.0.0.0:0              EN ESCUCHA      5004\n"     // a state of two words
        "  TCP    [::1]:5555             [::]:0                 À L'ÉCOUTE      5007\n"
        "  TCP    0.0.0.0:5555           0.0.0.0:0              5005\n"                     // four fields
        "  UDP    0.0.0.0:5555           *:*                    LISTENING       5006\n"
        "  TCP    0.0.0.0:5555           0.0.0.0:0              LISTENING       12ab\n"
        "  TCP    0.0.0.0:5555           0.0.0.0:0              LISTENING       99999999999999999999\n"
        "  TCP    0.0.0.0:5555           0.0.0.0:0              LISTENING       0000004246\n";
    EXPECT_EQ(parse_netstat_listeners(output, 5555), (std::set<std::uint32_t>{4242, 4243, 4244, 4245, 4246, 5004, 5007}));
    EXPECT_EQ(parse_netstat_listeners(output, 55555), (std::set<std::uint32_t>{5002}));
    EXPECT_TRUE(parse_netstat_listeners(output, 5037).empty());
    EXPECT_TRUE(parse_netstat_listeners("", 5555).empty());
}

TEST(List2Parser, Rows) {
    struct Case {
        std::string line;
        std::optional<LdplayerRow> row;
    };
    const std::vector<Case> cases = {
        {"0,LDPlayer,2099268,1574464,1,12828,14048", LdplayerRow{0, "LDPlayer", 2099268, 1574464, 1, 12828, 14048}},
        {"1,LDPlayer-1,0,0,0,-1,-1", LdplayerRow{1, "LDPlayer-1", 0, 0, 0, -1, -1}},
        {"2, My Game ,  +66 , 77 ,1, 88 ,99,1280,720,240", LdplayerRow{2, " My Game ", 66, 77, 1, 88, 99}},
        {"3,LDPlayer,1,2,1,3", std::nullopt},             // six fields
        {"", std::nullopt},
        {"x,LDPlayer,1,2,1,3,4", std::nullopt},            // index not a number
        {"4,Farm,Main,5,6,1,7,8", std::nullopt},           // a comma in the name shifts "Main" into top
        {"6,N,99999999999999999999,1,1,1,1", std::nullopt},  // overflowing handle
    };
    for (const auto& c : cases) EXPECT_EQ(parse_list2_row(c.line), c.row) << c.line;
    // A shifted row whose fields still read as integers is read as shifted.
    EXPECT_EQ(parse_list2_row("7,Farm,2,5,6,1,7,8"), (LdplayerRow{7, "Farm", 2, 5, 6, 1, 7}));
    EXPECT_EQ(parse_list2("0,A,1,2,1,3,4\nbad\n1,B,5,6,0,7,8\n").size(), 2u);
}

TEST(ConsoleIntegers, Forms) {
    EXPECT_EQ(parse_console_int(" 12 "), 12);
    EXPECT_EQ(parse_console_int("-7"), -7);
    EXPECT_EQ(parse_console_int("+7"), 7);
    EXPECT_EQ(parse_console_int("9223372036854775807"), 9223372036854775807LL);
    EXPECT_EQ(parse_console_int("-9223372036854775808"), std::numeric_limits<long long>::min());
    for (const char* bad : {"", " ", "-", "1 2", "0x10", "1.0", "9223372036854775808", "12a"})
        EXPECT_EQ(parse_console_int(bad), std::nullopt) << bad;
}

TEST(WmSizeParser, OverrideAndPhysical) {
    struct Case {
        std::string output;
        std::optional<std::string> effective;
        std::optional<std::string> physical;
    };
    const std::vector<Case> cases = {
        {"Physical size: 1080x1920\nOverride size: 540x960\n", "540x960", "1080x1920"},
        {"Override size: 540x960\r\nPhysical size: 1080x1920\r\n", "540x960", "1080x1920"},
        {"Physical size: 960x540\n", "960x540", "960x540"},
        {"Physical size: 0960x540\n", "0960x540", "0960x540"},
        {"Physical size:\n  960x540", "960x540", "960x540"},  // blanks after the colon may break the line
        {"physical size: 960x540", std::nullopt, std::nullopt},  // case counts
        {"Physical size: 960 x 540", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"/system/bin/sh: wm: not found", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_effective_wm_size(c.output), c.effective) << c.output;
        EXPECT_EQ(parse_physical_wm_size(c.output), c.physical) << c.output;
    }
}

std::string png_header(std::uint32_t w, std::uint32_t h, const std::string& type = "IHDR") {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12);
    bytes += type;
    for (std::uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
    return bytes + std::string("\x08\x06\0\0\0", 5);
}

TEST(PngHeader, SizeFromIhdr) {
    EXPECT_EQ(png_header_size(png_header(540, 960)), "540x960");  // width first, as stored
    EXPECT_EQ(png_header_size(png_header(0xFFFFFFFFu, 1)), "4294967295x1");
    EXPECT_EQ(png_header_size(png_header(960, 540).substr(0, 24)), "960x540");
    EXPECT_EQ(png_header_size(png_header(960, 540).substr(0, 23)), std::nullopt);
    EXPECT_EQ(png_header_size(""), std::nullopt);
    EXPECT_EQ(png_header_size(png_header(960, 540, "IDAT")), std::nullopt);
    std::string not_png = png_header(960, 540);
    not_png[1] = 'Q';
    EXPECT_EQ(png_header_size(not_png), std::nullopt);
    EXPECT_EQ(png_header_size("error: device offline\n and some more text"), std::nullopt);
}

TEST(BootId, FirstUuidLowerCased) {
    EXPECT_EQ(extract_boot_id("6F1C2A3B-1234-4ABC-9DEF-0123456789AB\n"), "6f1c2a3b-1234-4abc-9def-0123456789ab");
    EXPECT_EQ(extract_boot_id("id: 11111111-2222-4333-8444-555555555555 and 22222222-2222-4333-8444-555555555555"),
              "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(extract_boot_id("x11111111-2222-4333-8444-555555555555"), std::nullopt);  // no word boundary
    EXPECT_EQ(extract_boot_id("11111111-2222-4333-8444-55555555555"), std::nullopt);
    EXPECT_EQ(extract_boot_id(""), std::nullopt);
}

TEST(CustomResolution, ItemRule) {
    for (const char* yes : {"960x540", "960 X 540", " 960 x 540 ", "\t960x 540", "\r\n960\vx\f540"})
        EXPECT_TRUE(custom_resolution_item_matches(yes, 960, 540)) << yes;
    // Bytes and ASCII white space only: a no-break space is no blank.
    for (const char* no : {"0960 x 540", "960 x 5400", "960 by 540", "540 x 960", "960x540x160", "", "960x",
                           "960\u00a0x\u00a0540", "\u00a0960x540", "960\xff x 540"})
        EXPECT_FALSE(custom_resolution_item_matches(no, 960, 540)) << no;
    EXPECT_TRUE(custom_resolution_listed("1280x720,, ,960 x 540", 960, 540));
    EXPECT_FALSE(custom_resolution_listed("1280x720,,540x960", 960, 540));
    EXPECT_FALSE(custom_resolution_listed("", 960, 540));
    EXPECT_EQ(custom_resolution_items(" 1280x720 ,, ,960 x 540"), (std::vector<std::string>{"1280x720", "960 x 540"}));
    // Every other byte of an item stays, whether UTF-8 or not.
    EXPECT_EQ(custom_resolution_items("\u00a0800x600 ,Caf\xff\t, \xc3"),
              (std::vector<std::string>{"\u00a0800x600", "Caf\xff", "\xc3"}));
}

TEST(AdsLine, OneLineWithTheOffsetOfItsValue) {
    const std::string data = "bst.a=\"1\"\n  bst.enable_programmatic_ads = \"1\"  # keep\nbst.b=\"2\"\n";
    const auto m = bluestacks_ads_value(data);
    EXPECT_EQ(m.value, "1");
    EXPECT_EQ(m.head, "  bst.enable_programmatic_ads = \"");
    EXPECT_EQ(m.tail, "\"  # keep");
    EXPECT_EQ(m.line_end, "\n");
    EXPECT_EQ(m.value_start, data.find("\"1\"  #") + 1);
    EXPECT_EQ(m.value_end, m.value_start + 1);

    const std::string crlf = "bst.x=\"1\"\r\nbst.enable_programmatic_ads=\"0\"\r\nbst.y=\"1\"\r\n";
    EXPECT_EQ(bluestacks_ads_value(crlf).line_end, "\r\n");
    EXPECT_EQ(bluestacks_ads_value(crlf).tail, "\"");
    const std::string at_end = std::string("bst.x=\"\xff\"\nbst.enable_programmatic_ads=\"0\"");
    const auto last = bluestacks_ads_value(at_end);
    EXPECT_EQ(last.line_end, "");
    EXPECT_EQ(at_end[last.value_start], '0');

    // Found where a setting's reading and writing find it: behind a stray CR or
    // a byte-order mark, with odd line endings. The flag byte is the same
    // however a lone CR after it is read.
    for (const std::string& shape : {std::string("x=\"1\"\n\rbst.enable_programmatic_ads=\"1\"\r\n"),
                                     std::string("\xEF\xBB\xBF" "bst.enable_programmatic_ads=\"1\"\n"),
                                     std::string("bst.enable_programmatic_ads=\"1\"\r\r\nx=\"1\""),
                                     std::string("bst.enable_programmatic_ads=\"1\"\rbst.x=\"1\"")}) {
        const auto m = bluestacks_ads_value(shape);
        EXPECT_EQ(shape.substr(m.value_start - 1, 3), "\"1\"") << shape;
        EXPECT_EQ(m.head + m.value + m.tail + m.line_end,
                  shape.substr(m.value_start - m.head.size(), m.head.size() + 1 + m.tail.size() + m.line_end.size()));
    }
}

TEST(AdsLine, MissingOrAmbiguous) {
    const std::string sentence =
        "The expected BlueStacks ads preference is missing or ambiguous. Disable gameplay ads in BlueStacks "
        "Settings > Preferences.";
    for (const std::string& data : {
             std::string(""),
             std::string("bst.enable_programmatic_ads=\"0\"\nbst.enable_programmatic_ads=\"0\"\n"),
             std::string("bst.enable_programmatic_ads=\"off\"\n"),
             std::string("bst.enable_programmatic_ads='0'\n"),
             std::string("bst.enable_programmatic_ads=\"10\"\n"),
             std::string("# bst.enable_programmatic_ads=\"0\"\n"),
             std::string("bst.enable_programmatic_ads=\n\"0\"\n"),  // blanks never cross a line
             std::string("bst.x=\"1\"\rbst.enable_programmatic_ads=\"0\"\n"),  // not at a line start
             std::string("bst.enable_programmatic_ads=\"1\"\n\rbst.enable_programmatic_ads=\"0\"\n"),
         }) {
        try {
            bluestacks_ads_value(data);
            ADD_FAILURE() << "accepted: " << data;
        } catch (const core::RuntimeError& e) {
            EXPECT_EQ(e.what(), sentence);
        }
    }
}

TEST(ConsoleErrorPhrases, LineStartsAndPermissionDenied) {
    for (const char* bad : {"  Error: no such instance", "done\nFAILED to launch", "invalid index", "error",
                            "x\n\tError\n", "Permission Denied while writing", "opening: permission denied"})
        EXPECT_TRUE(console_output_reports_error(bad)) << bad;
    for (const char* fine : {"", "no errors here", "errorcode 0", "error_count=0", "it failed", "failedover",
                             "invalidate cache", "1,LDPlayer,0,0,0,-1,-1"})
        EXPECT_FALSE(console_output_reports_error(fine)) << fine;
}

TEST(ConsoleText, LineBreaksAndUndecodableBytes) {
    EXPECT_EQ(decode_console_text("a\r\nb\rc\n"), "a\nb\nc\n");
    EXPECT_EQ(decode_console_text("ok \xff!"), "ok \xef\xbf\xbd!");
}

TEST(RenderRank, ClassesThenTheBoundHandle) {
    EXPECT_EQ(render_window_rank("bluestacksapp", 5, std::nullopt), 3);
    EXPECT_EQ(render_window_rank("renderwindow", 5, 9), 3);
    EXPECT_EQ(render_window_rank("plrnativeinputwindowclass", 5, 5), 2);
    EXPECT_EQ(render_window_rank("subwin", 5, 5), 1);
    EXPECT_EQ(render_window_rank("subwin", 5, 6), 0);
    EXPECT_EQ(render_window_rank("subwin", 5, std::nullopt), 0);
    EXPECT_EQ(render_window_rank("BlueStacksApp", 5, std::nullopt), 0);  // callers lower-case first
}

TEST(KindAndTarget, FromClassAndScreenshotSize) {
    EXPECT_EQ(emulator_kind_for_class("plrnativeinputwindowclass"), "bluestacks");
    EXPECT_EQ(emulator_kind_for_class("bluestacksapp"), "bluestacks");
    EXPECT_EQ(emulator_kind_for_class("renderwindow"), "ldplayer");
    EXPECT_EQ(emulator_kind_for_class("anything"), "ldplayer");
    EXPECT_EQ(target_for_frame_size("540x960"), (TargetSize{540, 960}));
    EXPECT_EQ(target_for_frame_size("960x540"), (TargetSize{960, 540}));
    EXPECT_EQ(target_for_frame_size("1080x1920"), (TargetSize{960, 540}));
    EXPECT_EQ(target_for_frame_size("0960x540"), (TargetSize{960, 540}));
}

}  // namespace
