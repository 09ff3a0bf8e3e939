// The theme: style sheets, style and font, tinted and painted icons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>

#include <filesystem>

#include "support/testsupport.h"
#include "ui/theme.h"

namespace {

struct Rule {
    QString selector;
    QString body;
};

std::vector<Rule> rules_of(const QString& qss) {
    std::vector<Rule> out;
    static const QRegularExpression re(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    for (auto it = re.globalMatch(qss); it.hasNext();) {
        const auto m = it.next();
        out.push_back({m.captured(1).trimmed(), m.captured(2).simplified()});
    }
    return out;
}

QImage image_of(const QIcon& icon, int size) {
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

class Theme : public ::testing::Test {
protected:
    ~Theme() override { ui::apply_theme(*qApp, true); }
};

}  // namespace

TEST_F(Theme, BothSheetsHaveTheSameRulesAndDifferOnlyWhereTheLightOneAddsTwoProperties) {
    const auto dark = rules_of(ui::DARK_QSS);
    const auto light = rules_of(ui::LIGHT_QSS);
    ASSERT_EQ(dark.size(), 21u);
    ASSERT_EQ(light.size(), 21u);
    const QStringList families = {"'Inter'", "'Segoe UI'", "'Roboto'", "'SF Pro Text'", "'Helvetica Neue'",
                                  "Arial", "sans-serif"};
    for (size_t i = 0; i < dark.size(); ++i) {
        EXPECT_EQ(dark[i].selector, light[i].selector) << i;
        auto property_names = [](const QString& body) {
            QStringList names;
            for (const auto& decl : body.split(';', Qt::SkipEmptyParts)) names << decl.section(':', 0, 0).trimmed();
            return names;
        };
        QStringList extra = property_names(light[i].body);
        for (const auto& n : property_names(dark[i].body)) extra.removeOne(n);
        if (light[i].selector == "QTabBar::tab")
            EXPECT_EQ(extra, QStringList{"border"});
        else if (light[i].selector == "QPushButton")
            EXPECT_EQ(extra, QStringList{"color"});
        else
            EXPECT_TRUE(extra.isEmpty()) << light[i].selector.toStdString();
    }
    EXPECT_EQ(dark[0].selector, "QWidget");
    EXPECT_EQ(dark[20].selector, "QStatusBar");
    EXPECT_TRUE(dark[0].body.contains("font-family: " + families.join(", ") + "; font-size: 11pt;"));
    EXPECT_TRUE(light[0].body.contains("font-family: " + families.join(", ") + "; font-size: 11pt;"));
    EXPECT_TRUE(dark[0].body.contains("background-color: #202124"));
    EXPECT_TRUE(light[7].body.contains("color: white"));
}

TEST_F(Theme, ApplyThemeSetsFusionTheFontAndSwitchesSheets) {
    testsupport::TempDir no_fonts;
    ui::apply_theme(*qApp, false, (no_fonts / "fonts").string().c_str());
    EXPECT_EQ(qApp->styleSheet(), ui::LIGHT_QSS);
    {
        // With a sheet in force, the application's style is the sheet's wrapper.
        qApp->setStyleSheet(QString());
        EXPECT_EQ(qApp->style()->name().toLower(), "fusion");
    }
    EXPECT_EQ(qApp->font().pointSize(), 11);
    EXPECT_TRUE(ui::font_candidates().contains(qApp->font().family())) << qApp->font().family().toStdString();
    ui::apply_theme(*qApp, true, (no_fonts / "fonts").string().c_str());
    EXPECT_EQ(qApp->styleSheet(), ui::DARK_QSS);
}

TEST_F(Theme, TheFamilyIsTheFirstCandidateTheFontSystemHasElseArial) {
    EXPECT_EQ(ui::choose_font_family({"No Such Family 1", "DejaVu Sans", "DejaVu Serif"}), "DejaVu Sans");
    EXPECT_EQ(ui::choose_font_family({"No Such Family 1", "No Such Family 2"}), "Arial");
}

TEST_F(Theme, OnlyInterFontFilesAreRegisteredAndABrokenOneIsPassedOver) {
    const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(dejavu)) GTEST_SKIP() << "no DejaVu font";
    testsupport::TempDir dir;
    std::filesystem::copy_file(dejavu, dir / "Inter-Regular.ttf");
    std::filesystem::copy_file(dejavu, dir / "Other.ttf");
    std::filesystem::copy_file(dejavu, dir / "Inter.txt");
    testsupport::write_file(dir / "Inter-Broken.otf", "not a font");
    EXPECT_EQ(ui::register_fonts(QString::fromStdString(dir.path().string())), 1);
    EXPECT_EQ(ui::register_fonts(QString::fromStdString((dir / "missing").string())), 0);
}

TEST_F(Theme, TintedIconKeepsTheShapeAndTransparencyInTheAccentColour) {
    QWidget w;
    const QIcon plain = ui::std_icon(&w, QStyle::SP_MessageBoxInformation);
    const QImage src = image_of(plain, 22);
    const QImage tinted = image_of(ui::tinted_icon(&w, QStyle::SP_MessageBoxInformation), 22);
    ASSERT_EQ(tinted.size(), src.size());
    EXPECT_LE(tinted.width(), 22);
    const QColor accent = ui::accent_color();
    EXPECT_EQ(accent, QColor(110, 168, 254));
    int visible = 0, partial = 0;
    for (int y = 0; y < src.height(); ++y) {
        for (int x = 0; x < src.width(); ++x) {
            const QColor s = src.pixelColor(x, y), t = tinted.pixelColor(x, y);
            EXPECT_NEAR(t.alpha(), s.alpha(), 1) << x << "," << y;
            if (t.alpha() == 0) continue;
            ++visible;
            if (t.alpha() < 255) ++partial;
            if (t.alpha() >= 64) {
                EXPECT_NEAR(t.red(), accent.red(), 4);
                EXPECT_NEAR(t.green(), accent.green(), 4);
                EXPECT_NEAR(t.blue(), accent.blue(), 4);
            }
        }
    }
    EXPECT_GT(visible, 20);
    EXPECT_GT(visible, partial);
    EXPECT_LT(visible, src.width() * src.height());  // it kept transparent parts
}

TEST_F(Theme, MoonAndSunAre24PixelsWithTransparentCorners) {
    const QImage moon = image_of(ui::make_moon_icon(), 24);
    const QImage sun = image_of(ui::make_sun_icon(), 24);
    for (const QImage* img : {&moon, &sun}) {
        ASSERT_EQ(img->size(), QSize(24, 24));
        for (QPoint corner : {QPoint(0, 0), QPoint(23, 0), QPoint(0, 23), QPoint(23, 23)})
            EXPECT_EQ(img->pixelColor(corner).alpha(), 0);
    }
    const QColor amber(0xFF, 0xC1, 0x07);
    EXPECT_EQ(moon.pixelColor(4, 12), amber);                  // the crescent
    EXPECT_EQ(moon.pixelColor(16, 12), QColor(0, 0, 0, 255));  // the black disc over it
    EXPECT_EQ(sun.pixelColor(12, 12), amber);                  // the disc
    EXPECT_EQ(sun.pixelColor(22, 12).rgb(), amber.rgb());      // the ray at 0 degrees
    EXPECT_EQ(sun.pixelColor(19, 9).alpha(), 0);               // between disc and rays
}
