#pragma once
// The application's look: style, fonts, the two style sheets and the icons.
#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QStyle>

class QApplication;
class QWidget;

namespace ui {

extern const QString DARK_QSS;
extern const QString LIGHT_QSS;

// core::ACCENT_COLOR as a colour.
QColor accent_color();

// Family names tried for the application font, in order.
const QStringList& font_candidates();

// The folder "fonts" beside the program file.
QString fonts_folder();

// Registers every "Inter*.*tf" file of `folder` as an application font;
// a file that fails is passed over. Answers how many were registered.
int register_fonts(const QString& folder);

// The first family of `candidates` that resolves to itself at 11 points, or "Arial".
QString choose_font_family(const QStringList& candidates);

// The Fusion style, the fonts beside the program, the application font and
// DARK_QSS (or LIGHT_QSS). Font failures are absorbed.
void apply_theme(QApplication& app, bool dark = true);
// The same with the fonts read from `fonts_dir` (tests).
void apply_theme(QApplication& app, bool dark, const QString& fonts_dir);

// The standard icon `sp` of the widget's style as a one-colour silhouette in
// the accent colour, at most `size` pixels square.
QIcon tinted_icon(const QWidget* widget, QStyle::StandardPixmap sp, int size = 22);

// The standard icon `sp` of the widget's style, unchanged.
QIcon std_icon(const QWidget* widget, QStyle::StandardPixmap sp);

// The 24 by 24 icons of the theme switch.
QIcon make_moon_icon();
QIcon make_sun_icon();

}  // namespace ui
