// What a user sees: the fonts the theme loads, symbols drawn with real glyphs,
// no text cut short, and the editor at its size.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextLayout>

#include "support/testsupport.h"
#include "ui/activity_logger.h"
#include "ui/emulator_editor.h"
#include "ui/main_window.h"
#include "ui/setup_tab.h"
#include "ui/theme.h"
#include "ui_support.h"

namespace {

// Glyphs the font (with its fallbacks) has no shape for: drawn as boxes.
int boxes_in(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0) ++missing;
    return missing;
}

// The size a tab asks for, which QTabBar keeps to itself.
struct TabBarHint : QTabBar {
    static int width_of(const QTabBar* bar, int i) {
        return (bar->*static_cast<QSize (QTabBar::*)(int) const>(&TabBarHint::tabSizeHint))(i).width();
    }
};

// Every visible button, check box, label and tab of `root` whose text needs
// more width than it has, one entry each.
QStringList cut_texts(QWidget* root) {
    QStringList cut;
    auto check = [&](QWidget* w, const QString& text) {
        if (w->isVisible() && w->width() < w->sizeHint().width())
            cut << QStringLiteral("%1 (%2 < %3)").arg(text).arg(w->width()).arg(w->sizeHint().width());
    };
    for (auto* b : root->findChildren<QPushButton*>()) check(b, b->text());
    for (auto* c : root->findChildren<QCheckBox*>()) check(c, c->text());
    for (auto* l : root->findChildren<QLabel*>())
        if (!l->wordWrap()) check(l, l->text().left(40));
    for (auto* bar : root->findChildren<QTabBar*>()) {
        if (!bar->isVisible()) continue;
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabRect(i).width() < TabBarHint::width_of(bar, i)) cut << "tab " + bar->tabText(i);
    }
    return cut;
}

// The same, on every page of every tab widget of `root`; one line each.
std::string cut_texts_on_every_tab(QWidget* root) {
    QStringList cut;
    for (auto* tabs : root->findChildren<QTabWidget*>()) {
        const int was = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            for (const auto& c : cut_texts(root)) cut << tabs->tabText(i) + ": " + c;
        }
        tabs->setCurrentIndex(was);
    }
    cut.removeDuplicates();
    return cut.join('\n').toStdString();
}

class Look : public uitest::UiTest {
protected:
    ~Look() override { ui::apply_theme(*qApp, true); }
};

}  // namespace

TEST_F(Look, InterIsLoadedFromBesideTheProgramAndTheLogDrawsTheWelcomeSymbols) {
    // The build copies the Inter files into bin/fonts; the theme registered them.
    const QString folder = ui::fonts_folder();
    EXPECT_EQ(QDir(folder).canonicalPath().toStdString(),
              std::filesystem::canonical(testsupport::build_dir() / "bin" / "fonts").string());
    EXPECT_FALSE(QDir(folder).entryList({QStringLiteral("Inter*.*tf")}, QDir::Files).isEmpty());
    bool registered = false;
    for (int id = 0; id < 200 && !registered; ++id)
        registered = QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Inter"));
    EXPECT_TRUE(registered) << "no Inter file was registered from " << folder.toStdString();
    EXPECT_EQ(qApp->font().family(), "Inter");

    ui::ActivityLogger logger;
    ui::SetupTab tab(&logger);
    tab.log()->ensurePolished();
    const QFont font = tab.log()->font();
    EXPECT_EQ(QFontInfo(font).family(), "Inter");
    const QFontMetrics metrics(font);
    EXPECT_TRUE(metrics.inFontUcs4(0x2728)) << "✨";
    EXPECT_TRUE(metrics.inFontUcs4(0x2705)) << "✅";
    EXPECT_EQ(boxes_in(font, QStringLiteral("✨ Welcome to Morvane Bot - https://x ✨ Settings saved ✅")), 0);
}

TEST_F(Look, NoTextIsCutAtTheSizeTheWindowsOpenWith) {
    db_->insert(core::Json{{"name", "emulator-5554"}, {"displayname", "emulator-5554"}});
    struct Case {
        const char* what;
        QString sheet;
    };
    // Without Inter the sheet's next families take over (a wider fallback here).
    QString dark_fallback = ui::DARK_QSS, light_fallback = ui::LIGHT_QSS;
    dark_fallback.replace(QStringLiteral("'Inter', "), QString());
    light_fallback.replace(QStringLiteral("'Inter', "), QString());
    const std::vector<Case> cases = {{"dark, Inter", ui::DARK_QSS},
                                     {"light, Inter", ui::LIGHT_QSS},
                                     {"dark, fallback font", dark_fallback},
                                     {"light, fallback font", light_fallback}};
    for (const auto& c : cases) {
        qApp->setStyleSheet(c.sheet);
        ui::MainWindow w;
        w.show();
        QApplication::processEvents();
        EXPECT_EQ(cut_texts_on_every_tab(&w), "") << c.what;

        ui::EmulatorEditor editor(QStringLiteral("emulator-5554"), &w);
        editor.show();
        QApplication::processEvents();
        EXPECT_GE(editor.width(), 820) << c.what;
        EXPECT_EQ(cut_texts_on_every_tab(&editor), "") << c.what;
        w.close();
    }
}
