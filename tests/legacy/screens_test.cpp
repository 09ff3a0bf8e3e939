// The Tk windows as a person sees them, on a display of their own: pictures
// under build/legacy-screenshots, and no text shown cut short.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tk.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "legacy/list_window.h"
#include "legacy_fixture.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;

class LegacyScreens : public legacytest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_FALSE(x_.display().empty());
        tk_ = legacy::TkInterp::create();
    }
    void TearDown() override {
        app_.reset();
        tk_.reset();
        StoreTest::TearDown();
    }
    std::string call(const legacy::Words& words) { return tk_->call(words); }

    // What the X server shows of `window`, as a PNG under build/legacy-screenshots.
    cv::Mat shoot(const std::string& window, const std::string& file) {
        call({"raise", window});
        tk_->pump_until([] { return false; }, 0.4);
        Display* display = Tk_Display(Tk_MainWindow(tk_->raw()));
        const auto id = static_cast<::Window>(std::stoul(call({"winfo", "id", window}), nullptr, 16));
        const int w = std::stoi(call({"winfo", "width", window}));
        const int h = std::stoi(call({"winfo", "height", window}));
        XImage* image = XGetImage(display, id, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                                  ZPixmap);
        if (!image) return {};
        cv::Mat bgr;
        if (image->bits_per_pixel == 32) {
            const cv::Mat bgrx(h, w, CV_8UC4, image->data, static_cast<size_t>(image->bytes_per_line));
            cv::cvtColor(bgrx, bgr, cv::COLOR_BGRA2BGR);
        }
        XDestroyImage(image);
        const fs::path out = testsupport::build_dir() / "legacy-screenshots" / file;
        fs::create_directories(out.parent_path());
        if (!bgr.empty()) cv::imwrite(out.string(), bgr);
        return bgr;
    }

    int number(const legacy::Words& words) { return std::stoi(call(words)); }

    // Every mapped label, button, check and radio button under `top` that has
    // less width than its text needs or reaches past the window's edge, one
    // line each.
    std::string cut_texts(const std::string& top, const std::string& under = {}) {
        std::string cut;
        const std::string children = call({"winfo", "children", under.empty() ? top : under});
        const int n = number({"llength", children});
        const int right = number({"winfo", "rootx", top}) + number({"winfo", "width", top});
        const int bottom = number({"winfo", "rooty", top}) + number({"winfo", "height", top});
        for (int i = 0; i < n; ++i) {
            const std::string child = call({"lindex", children, std::to_string(i)});
            const std::string kind = call({"winfo", "class", child});
            const bool texty = kind == "TLabel" || kind == "TButton" || kind == "TCheckbutton" ||
                               kind == "TRadiobutton" || kind == "Label" || kind == "Button";
            if (texty && call({"winfo", "ismapped", child}) == "1") {
                const int width = number({"winfo", "width", child});
                if (width < number({"winfo", "reqwidth", child}) ||
                    number({"winfo", "rootx", child}) + width > right ||
                    number({"winfo", "rooty", child}) + number({"winfo", "height", child}) > bottom)
                    cut += child + "\n";
            }
            cut += cut_texts(top, child);
        }
        return cut;
    }

    // A picture with something in it: more than a few colours.
    static bool drawn(const cv::Mat& m) {
        if (m.empty() || m.cols < 200 || m.rows < 150) return false;
        cv::Scalar mean, dev;
        cv::meanStdDev(m, mean, dev);
        return dev[0] + dev[1] + dev[2] > 10;
    }

    testsupport::PrivateXvfb x_;
    testsupport::ScopedEnv display_{"DISPLAY", x_.display()};
    std::shared_ptr<legacy::TkInterp> tk_;
    std::shared_ptr<legacy::App2> app_;
};

TEST_F(LegacyScreens, TheListAndSettingsWindowsShowEveryTextWhole) {
    fs::create_directories(dir_ / "images");
    fs::copy_file(testsupport::source_dir() / "images" / "ldplayer.png", dir_ / "images" / "ldplayer.png");
    write_records(R"([{"name": "emulator-5554", "displayname": "Farm One", "darklings": 1, "zombietype": "Herb",
                       "wait": 30, "collectvip": 1},
                      {"name": "127.0.0.1:5565", "displayname": "127.0.0.1:5565"}])");
    app_ = legacy::App2::create(tk_, ".", [] { return legacy::DeviceLister([] { return std::vector<std::string>{}; }); });
    app_->activity("127.0.0.1:5565: Emulator is not connected. Load Emulators and try again.");
    app_->activity("emulator-5554: Started...");
    tk_->pump_until([] { return false; }, 0.3);

    EXPECT_TRUE(drawn(shoot(".", "list-setup.png")));
    EXPECT_EQ(cut_texts("."), "");
    call({app_->widget("tabs"), "select", app_->widget("supportframe")});
    EXPECT_TRUE(drawn(shoot(".", "list-support.png")));
    EXPECT_EQ(cut_texts("."), "");
    call({app_->widget("tabs"), "select", app_->widget("setupframe")});

    call({app_->widget("listbox"), "selection", "set", "1"});  // Farm One
    call({app_->widget("button3"), "invoke"});
    ASSERT_EQ(app_->settings_windows().size(), 1u);
    const auto& settings = app_->settings_windows()[0];
    const char* const pages[] = {"basicframe", "darklingsframe", "gatherframe", "emulatorframe"};
    for (const char* page : pages) {
        call({legacy::child_path(settings->parent(), "tabs"), "select", settings->widget(page)});
        EXPECT_TRUE(drawn(shoot(settings->parent(), std::string("settings-") + page + ".png"))) << page;
        EXPECT_EQ(cut_texts(settings->parent()), "") << page;
    }
}

}  // namespace
