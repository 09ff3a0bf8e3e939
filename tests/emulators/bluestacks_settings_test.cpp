#include "emulators/bluestacks_settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/errors.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using emulators::_bluestacks_conf_get;
using emulators::_bluestacks_conf_set;
using emulators::bluestacks_resolution_configured;

const std::string KEY = "bst.instance.Pie64.fb_width";

std::string get_error(const std::string& data, const std::string& key = KEY) {
    try {
        _bluestacks_conf_get(data, key);
    } catch (const core::RuntimeError& e) {
        return e.what();
    }
    return "(no error)";
}

std::string set_error(const std::string& data, const std::string& key = KEY) {
    try {
        _bluestacks_conf_set(data, key, "960");
    } catch (const core::RuntimeError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(BluestacksConfGet, ReadsTheOneQuotedSetting) {
    struct Case {
        std::string data;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases = {
        {"  " + KEY + " = \"960\"\r\n", "960"},
        {"x=\"1\"\n\n\t" + KEY + "\t=\t\"\"   \nnext=\"2\"", ""},
        {KEY + "=\"960\"", "960"},                              // no final line break
        {"a=\"1\"\n" + KEY + "=\"960\"\r", "960"},              // a lone CR at the end
        {KEY + "=\"960\"\r\r\nx=\"1\"\n", "960"},                // CR CR LF
        {"\xEF\xBB\xBF" + KEY + "=\"960\"\r\n", "960"},             // the first line, behind a byte-order mark
        {"x=\"1\"\n\r" + KEY + "=\"960\"\n", "960"},              // behind a stray CR
        {KEY + "=\"Caf\xC3\xA9 \xFF\"\n", "Caf\xC3\xA9 \xEF\xBF\xBD"},  // invalid UTF-8 replaced
        {"bst.instance.Pie64Xfb_width=\"1\"\n", std::nullopt},  // a full stop matches only itself
        {"bst.instance.Pie64.fb_width_max=\"1\"\n", std::nullopt},
        {"#" + KEY + "=\"1\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(_bluestacks_conf_get(c.data, KEY), c.value) << c.data;
}

TEST(BluestacksConfGet, ASettingThatStandsButCannotBeReadIsAnError) {
    const std::string unreadable = "BlueStacks setting " + KEY + " cannot be read";
    EXPECT_EQ(get_error("  " + KEY + " = 960\r\n"), unreadable);             // unquoted
    EXPECT_EQ(get_error(KEY + "=\"960\" # note\n"), unreadable);             // text after the value
    EXPECT_EQ(get_error(KEY + "=\n\"960\"\n"), unreadable);                  // the value never crosses a line
    EXPECT_EQ(get_error(KEY + "=\"960\"\rnext=\"1\"\n"), unreadable);      // cut by a lone CR
    EXPECT_EQ(get_error(KEY + "=\"960\"\n" + KEY + "=\"960\"\n"), "BlueStacks setting " + KEY + " is ambiguous");
    // Quoted once and unquoted once: the quoted one reads, a change would be ambiguous.
    const std::string mixed = KEY + "=\"960\"\n" + KEY + "=1280\n";
    EXPECT_EQ(_bluestacks_conf_get(mixed, KEY), "960");
    EXPECT_EQ(set_error(mixed), "BlueStacks setting " + KEY + " is ambiguous");
    EXPECT_EQ(set_error(KEY + "=\"1\"\r\n  " + KEY + " = \"1\"\r\n"), "BlueStacks setting " + KEY + " is ambiguous");
    EXPECT_THROW(_bluestacks_conf_get("", "bst.caf\xC3\xA9"), std::invalid_argument);
}

TEST(BluestacksConfSet, ChangesOnlyTheValueAndKeepsEveryLineBreak) {
    struct Case {
        std::string data;
        std::string expected;
    };
    const std::string k = "k";
    const std::vector<Case> cases = {
        // an existing line keeps its indentation, spacing and own line break
        {"a=\"1\"\r\n  k = \"1\"\r\nb=\"2\"\n", "a=\"1\"\r\n  k = \"v\"\r\nb=\"2\"\n"},
        {"\tk\t=\t1\n", "\tk\t=\t\"v\"\n"},                   // an unquoted value comes back quoted
        {"k=\"1\" # old\n", "k=\"v\"\n"},                     // what follows a quoted value goes with it
        {"a=\"1\"\nk=\"1\"", "a=\"1\"\nk=\"v\""},             // the last line stays without a break
        {"k=\nnext=\"3\"\n", "k=\"v\"\nnext=\"3\"\n"},        // an empty value never takes the next line
        {"k =   \r\nnext=\"3\"\r\n", "k =   \"v\"\r\nnext=\"3\"\r\n"},
        // a missing key is appended
        {"a=\"1\"\r\nb=\"2\"", "a=\"1\"\r\nb=\"2\"\r\nk=\"v\"\r\n"},
        {"a=\"1\"\n", "a=\"1\"\nk=\"v\"\n"},
        {"a=\"1\"\r\nb=\"2\"\n", "a=\"1\"\r\nb=\"2\"\nk=\"v\"\r\n"},  // CR LF anywhere chooses CR LF
        {"", "k=\"v\"\n"},
        // a final lone CR is completed before a new line, so that line can be read
        {"a=\"1\"\r", "a=\"1\"\r\nk=\"v\"\r\n"},
        // and kept where the key's own line ends in it, as other odd endings are
        {"a=\"1\"\nk=\"1\"\r", "a=\"1\"\nk=\"v\"\r"},
        {"k=\"1\"\r\r\nb=\"2\"\n", "k=\"v\"\r\r\nb=\"2\"\n"},
        {"\xEF\xBB\xBFk=\"1\"\r\n", "\xEF\xBB\xBFk=\"v\"\r\n"},
        {"a=\"1\"\n\r k=\"1\"\n", "a=\"1\"\n\r k=\"v\"\n"},
    };
    for (const auto& c : cases) {
        const auto out = _bluestacks_conf_set(c.data, k, "v");
        EXPECT_EQ(out, c.expected) << c.data;
        EXPECT_EQ(_bluestacks_conf_get(out, k), "v") << c.data;
    }
}

// The writer finds exactly the lines the reader finds: whatever the shape of
// the key's line, a change leaves one line that reads back the new value, or
// is refused.
TEST(BluestacksConfSet, NeverWritesAKeyTwice) {
    struct Case {
        std::string data;
        std::string refusal;  // empty: the change is made
    };
    const std::vector<Case> cases = {
        {"k=\"1\"\r\r\n", ""},
        {"k=\"1\"\r", ""},
        {"\xEF\xBB\xBFk=\"1\"\n", ""},
        {"\r\rk=\"1\"\n", ""},
        {"k=1\r\r\n", ""},
        {"k=\"1\" # note\r\n", ""},
        {"k=\"1\"\rb=\"2\"\n", "BlueStacks setting k cannot be read"},  // cut by a lone CR
        {"k=1\rb=\"2\"", "BlueStacks setting k cannot be read"},
        {"k=\"1\"\nk=2\n", "BlueStacks setting k is ambiguous"},
        {"k=\"1\"\r\n\xEF\xBB\xBFk=\"1\"\n", ""},  // a mark mid-file is no mark: not a line of the key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        try {
            const auto out = _bluestacks_conf_set(c.data, "k", "v");
            EXPECT_EQ(c.refusal, "");
            EXPECT_EQ(emulators::bluestacks_key_lines(out, "k").size(), 1u);
            EXPECT_EQ(_bluestacks_conf_get(out, "k"), "v");
        } catch (const core::RuntimeError& e) {
            EXPECT_EQ(e.what(), c.refusal);
        }
    }
}

TEST(BluestacksResolutionConfigured, AllThreeTestsInOrder) {
    const std::string p = "bst.instance.Pie64.";
    const auto conf = [&](const std::string& list, const std::string& selected, const std::string& width) {
        std::string s = list.empty() ? "" : "bst.custom_resolutions=\"" + list + "\"\n";
        if (!selected.empty()) s += p + "custom_resolution_selected=\"" + selected + "\"\n";
        return s + p + "fb_width=\"" + width + "\"\n" + p + "fb_height=\"540\"\n" + p + "dpi=\"160\"\n";
    };
    EXPECT_TRUE(bluestacks_resolution_configured(conf("960 x 540", "1", "960"), "Pie64"));
    EXPECT_TRUE(bluestacks_resolution_configured(conf("1280 x 720, ,960X540", "1", "960"), "Pie64"));
    EXPECT_FALSE(bluestacks_resolution_configured(conf("960 x 540", "1", "0960"), "Pie64"));
    EXPECT_FALSE(bluestacks_resolution_configured(conf("960 x 540", "", "960"), "Pie64"));
    EXPECT_FALSE(bluestacks_resolution_configured(conf("960 x 540", "1", "960"), "Pie64_1"));
    EXPECT_FALSE(bluestacks_resolution_configured(conf("540 x 960", "1", "960"), "Pie64"));
    // Without the list the instance keys are not read, so their ambiguity goes unnoticed.
    EXPECT_FALSE(bluestacks_resolution_configured(conf("", "1", "960") + conf("", "1", "960"), "Pie64"));
    EXPECT_THROW(bluestacks_resolution_configured(conf("960 x 540", "1", "960") + p + "dpi=\"160\"\n", "Pie64"),
                 core::RuntimeError);
}

// Edits of real files, through the probe as a user would run them.
struct ConfFile {
    explicit ConfFile(const std::string& fixture) : path(dir / "bluestacks.conf") {
        fs::copy_file(testsupport::source_dir() / "tests/fixtures/emulators" / (fixture + ".conf"), path);
    }
    testsupport::Run probe(const std::vector<std::string>& args) {
        return testsupport::run(testsupport::binary("veradin-probe"), args);
    }
    std::string bytes() const { return testsupport::read_file(path); }
    fs::path side(const char* suffix) const { return emulators::side_file(path, suffix); }
    testsupport::TempDir dir;
    fs::path path;
};

std::string expected(const std::string& name) {
    return testsupport::read_file(testsupport::source_dir() / "tests/fixtures/emulators" / name);
}

TEST(BluestacksConfEdits, ProbeEditsChangeOnlyTheirBytesOnceAndKeepTheFirstBackup) {
    struct Case {
        std::string fixture, instance;
    };
    for (const auto& c : std::vector<Case>{{"crlf", "Pie64"},
                                          {"lf", "Nougat32"},
                                          {"no-final-break", "Pie64"},
                                          {"blank-indent", "Pie64"},
                                          // a byte-order mark, a stray CR, CR CR LF, an unquoted width, a
                                          // lone CR at the end, list items that are not UTF-8 or use
                                          // other blanks than ASCII ones
                                          {"stray-cr", "Pie64"}}) {
        SCOPED_TRACE(c.fixture);
        const std::string original = expected(c.fixture + ".conf");
        {
            ConfFile f(c.fixture);
            auto run = f.probe({"bs-custom-res", f.path.string(), c.instance});
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.out, "changed\n");
            EXPECT_EQ(f.bytes(), expected(c.fixture + ".custom-res.expected"));
            EXPECT_EQ(testsupport::read_file(f.side(emulators::RESOLUTION_BACKUP_SUFFIX)), original);
            EXPECT_FALSE(fs::exists(f.side(emulators::ADS_BACKUP_SUFFIX)));

            // A second run changes nothing, not even the time stamp.
            const auto stamp = fs::last_write_time(f.path);
            run = f.probe({"bs-custom-res", f.path.string(), c.instance});
            EXPECT_EQ(run.out, "unchanged\n");
            EXPECT_EQ(fs::last_write_time(f.path), stamp);
            EXPECT_EQ(f.bytes(), expected(c.fixture + ".custom-res.expected"));
        }
        {
            ConfFile f(c.fixture);
            auto run = f.probe({"bs-ads-off", f.path.string()});
            EXPECT_EQ(run.out, "changed\n") << run.err;
            const auto after = f.bytes();
            EXPECT_EQ(after, expected(c.fixture + ".ads-off.expected"));
            ASSERT_EQ(after.size(), original.size());
            int differing = 0;
            for (size_t i = 0; i < after.size(); ++i) differing += after[i] != original[i];
            EXPECT_EQ(differing, 1);
            EXPECT_EQ(testsupport::read_file(f.side(emulators::ADS_BACKUP_SUFFIX)), original);

            const auto stamp = fs::last_write_time(f.path);
            EXPECT_EQ(f.probe({"bs-ads-off", f.path.string()}).out, "unchanged\n");
            EXPECT_EQ(fs::last_write_time(f.path), stamp);

            // The flag back on and off again: the first backup stays as it was.
            testsupport::write_file(f.path, original);
            EXPECT_EQ(f.probe({"bs-ads-off", f.path.string()}).out, "changed\n");
            testsupport::write_file(f.path, original + (original.back() == '\n' ? "" : "\n") + "x=\"1\"\n");
            EXPECT_EQ(f.probe({"bs-ads-off", f.path.string()}).out, "changed\n");
            EXPECT_EQ(testsupport::read_file(f.side(emulators::ADS_BACKUP_SUFFIX)), original);
        }
    }
}

TEST(BluestacksConfEdits, AnAmbiguousOrMissingAdsLineTouchesNothing) {
    for (const std::string text : {"bst.enable_programmatic_ads=\"1\"\nbst.enable_programmatic_ads=\"1\"\n",
                                   "bst.enable_programmatic_ads=1\n", "x=\"1\"\n"}) {
        testsupport::TempDir dir;
        const auto path = dir / "bluestacks.conf";
        testsupport::write_file(path, text);
        try {
            emulators::save_bluestacks_ads_off(path);
            ADD_FAILURE() << "no error for " << text;
        } catch (const core::RuntimeError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The expected BlueStacks ads preference is missing or ambiguous. Disable gameplay ads in "
                      "BlueStacks Settings > Preferences.");
        }
        EXPECT_EQ(testsupport::read_file(path), text);
        EXPECT_FALSE(fs::exists(emulators::side_file(path, emulators::ADS_BACKUP_SUFFIX)));
    }
}

// Changes the file at one stage of an edit, as BlueStacks might: rewriting it
// in place, or writing a new file that replaces it.
struct Interference {
    Interference(std::string stage, std::string bytes, bool replace = false) {
        emulators::set_config_edit_observer([stage, bytes, replace](const std::string& at, const fs::path& path) {
            if (at != stage) return;
            if (!replace) return testsupport::write_file(path, bytes);
            testsupport::write_file(path.string() + ".new", bytes);
            fs::rename(path.string() + ".new", path);
        });
    }
    ~Interference() { emulators::set_config_edit_observer(nullptr); }
};

TEST(BluestacksConfEdits, AFileChangedUnderTheEditIsRefusedOrReported) {
    const std::string theirs = "bst.enable_programmatic_ads=\"1\"\nbst.theirs=\"1\"\n";
    struct Case {
        std::string stage;
        bool ads;
        std::string sentence;
        bool replace = false;
    };
    const std::vector<Case> cases = {
        {"before-write", true, "BlueStacks changed its configuration during the ads check. Press Start again."},
        {"before-write", false, "BlueStacks changed its configuration during the resolution check. Press Start again."},
        // Between the check and the write another file takes the name: the write
        // goes to the file that was checked, BlueStacks' file stays whole.
        {"checked", true, "BlueStacks changed its configuration during the ads check. Press Start again.", true},
        {"checked", false, "BlueStacks changed its configuration during the resolution check. Press Start again.",
         true},
        {"after-write", true,
         "BlueStacks rewrote its configuration during the ads change. Turn off gameplay ads in Settings > Preferences "
         "and save the change."},
        {"after-write", false, "BlueStacks rewrote its configuration during the resolution change."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage + (c.ads ? " ads" : " resolution"));
        ConfFile f("crlf");
        const std::string original = f.bytes();
        Interference change(c.stage, theirs, c.replace);
        try {
            if (c.ads) emulators::save_bluestacks_ads_off(f.path);
            else emulators::save_bluestacks_custom_resolution(f.path, "Pie64");
            ADD_FAILURE() << "no error";
        } catch (const core::RuntimeError& e) {
            EXPECT_EQ(std::string(e.what()), c.sentence);
        }
        // Refused before the write: BlueStacks' bytes stay as they were. After the
        // write: whatever is on the disk. The backup holds the first read either way.
        EXPECT_EQ(f.bytes(), theirs);
        EXPECT_EQ(testsupport::read_file(f.side(c.ads ? emulators::ADS_BACKUP_SUFFIX
                                                       : emulators::RESOLUTION_BACKUP_SUFFIX)),
                  original);
    }
}

// A second instance of the program editing the same file (another instance's
// settings) waits for the first edit to end, then finds the file changed.
TEST(BluestacksConfEdits, AnotherProgramsEditWaitsForTheOneUnderWay) {
    ConfFile f("crlf");
    // Whether another program has the file open for writing: it has read the
    // file already and now waits for the edit's lock. A child of this process
    // between fork and exec holds this process's descriptors: it runs this
    // program still, and does not count.
    const auto waiter = [&] {
        const auto target = fs::canonical(f.path);
        const auto self = fs::read_symlink("/proc/self/exe");
        std::error_code ec;
        for (const auto& proc : fs::directory_iterator("/proc", ec)) {
            const auto pid = proc.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code exe_ec;
            if (fs::read_symlink(proc.path() / "exe", exe_ec) == self || exe_ec) continue;
            std::error_code fd_ec;
            for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fd_ec)) {
                std::error_code link_ec;
                if (fs::read_symlink(fd.path(), link_ec) != target) continue;
                std::ifstream info(proc.path() / "fdinfo" / fd.path().filename());
                for (std::string line; std::getline(info, line);)
                    if (line.rfind("flags:", 0) == 0 && (std::stoul(line.substr(6), nullptr, 8) & 3) == O_RDWR)
                        return true;
            }
        }
        return false;
    };
    std::optional<std::thread> other;
    std::atomic<bool> other_done{false};
    testsupport::Run other_run;
    emulators::set_config_edit_observer([&](const std::string& stage, const fs::path& path) {
        if (stage != "checked" || other) return;
        other.emplace([&, path] {
            other_run = f.probe({"bs-custom-res", path.string(), "Pie64_1"});
            other_done = true;
        });
        for (int i = 0; i < 1000 && !waiter() && !other_done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    EXPECT_TRUE(emulators::save_bluestacks_custom_resolution(f.path, "Pie64"));
    emulators::set_config_edit_observer(nullptr);
    ASSERT_TRUE(other);
    other->join();
    EXPECT_EQ(other_run.exit_code, 1);
    EXPECT_EQ(other_run.err,
              "error: BlueStacks changed its configuration during the resolution check. Press Start again.\n");
    EXPECT_EQ(f.bytes(), expected("crlf.custom-res.expected"));
}

// Another program that keeps the edit's lock does not hold the edit up for
// ever: after a few seconds it fails with a sentence, and the file stays.
TEST(BluestacksConfEdits, AnotherProgramKeepingTheLockEndsTheEditWithASentence) {
    ConfFile f("crlf");
    const std::string original = f.bytes();
    const int held = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    try {
        emulators::save_bluestacks_ads_off(f.path);
        ADD_FAILURE() << "no error";
    } catch (const core::RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()), "Another program kept " + f.path.string() +
                                             " in use for more than 5 seconds; close it and press Start again");
    }
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    ::close(held);
    EXPECT_GE(waited.count(), emulators::CONFIG_IN_USE_WAIT_SECONDS);
    EXPECT_LT(waited.count(), emulators::CONFIG_IN_USE_WAIT_SECONDS + 3);
    EXPECT_EQ(f.bytes(), original);
}

// Already right: no write, no backup, not a byte changed, whatever the endings.
TEST(BluestacksConfEdits, AFileAlreadyRightStaysAsItIs) {
    const std::string right = "bst.enable_programmatic_ads=\"0\"\r\nbst.custom_resolutions=\"960 x 540\"\r\n"
                              "bst.instance.Pie64.custom_resolution_selected=\"1\"\r\r\n"
                              "bst.instance.Pie64.fb_width=\"960\"\r\nbst.instance.Pie64.fb_height=\"540\"\r\n"
                              "bst.instance.Pie64.dpi=\"160\"";
    for (const std::string& text : {right + "\r", "\xEF\xBB\xBF" + right + "\r\n"}) {
        testsupport::TempDir dir;
        const auto path = dir / "bluestacks.conf";
        testsupport::write_file(path, text);
        EXPECT_FALSE(emulators::save_bluestacks_custom_resolution(path, "Pie64")) << text;
        EXPECT_FALSE(emulators::save_bluestacks_ads_off(path)) << text;
        EXPECT_EQ(testsupport::read_file(path), text);
        EXPECT_FALSE(fs::exists(emulators::side_file(path, emulators::RESOLUTION_BACKUP_SUFFIX)));
    }
}

// A file the edit cannot change is refused before anything is written.
TEST(BluestacksConfEdits, AnEditThatCannotBeMadeTouchesNothing) {
    const std::string p = "bst.instance.Pie64.";
    const std::string ads = "bst.enable_programmatic_ads=\"1\"\n";
    struct Case {
        std::string text, sentence;
    } cases[] = {
        {ads + p + "fb_width=\"1280\"\n" + p + "fb_width=1280\n", "BlueStacks setting " + p + "fb_width is ambiguous"},
        {ads + p + "fb_width=\"1280\"\r" + p + "dpi=\"240\"\n", "BlueStacks setting " + p + "fb_width cannot be read"},
        {ads + "bst.custom_resolutions=1280 x 720\n", "BlueStacks setting bst.custom_resolutions cannot be read"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const auto path = dir / "bluestacks.conf";
        testsupport::write_file(path, c.text);
        try {
            emulators::save_bluestacks_custom_resolution(path, "Pie64");
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const core::RuntimeError& e) {
            EXPECT_EQ(e.what(), c.sentence);
        }
        EXPECT_EQ(testsupport::read_file(path), c.text);
        EXPECT_FALSE(fs::exists(emulators::side_file(path, emulators::RESOLUTION_BACKUP_SUFFIX)));
    }
}

TEST(BluestacksConfEdits, TheBackupIsCompleteAndOnDiskBeforeTheFileChanges) {
    ConfFile f("lf");
    const std::string original = f.bytes();
    std::vector<std::string> seen;
    emulators::set_config_edit_observer([&](const std::string& stage, const fs::path& path) {
        seen.push_back(stage + ": backup " +
                       (testsupport::read_file(f.side(emulators::RESOLUTION_BACKUP_SUFFIX)) == original ? "complete"
                                                                                                        : "wrong") +
                       ", file " + (testsupport::read_file(path) == original ? "unchanged" : "changed"));
    });
    EXPECT_TRUE(emulators::save_bluestacks_custom_resolution(f.path, "Nougat32"));
    emulators::set_config_edit_observer(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"before-write: backup complete, file unchanged",
                                              "checked: backup complete, file unchanged",
                                              "after-write: backup complete, file changed"}));
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(f.dir.path())) ++files;
    EXPECT_EQ(files, 2);
}

TEST(BluestacksConfEdits, AReadFailurePassesAsAnOsError) {
    testsupport::TempDir dir;
    EXPECT_THROW(emulators::save_bluestacks_ads_off(dir / "missing.conf"), core::OsError);
    EXPECT_THROW(emulators::save_bluestacks_custom_resolution(dir.path(), "Pie64"), core::OsError);
}

}  // namespace
