#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QWidget>

#include <cmath>

#include "core/constants.h"

namespace ui {

const QString DARK_QSS = QStringLiteral(R"(
QWidget { font-family: 'Inter', 'Segoe UI', 'Roboto', 'SF Pro Text', 'Helvetica Neue', Arial, sans-serif; font-size: 11pt; color: #E8EAED; background-color: #202124; }
QGroupBox { border: 1px solid #3C4043; border-radius: 10px; margin-top: 10px; padding: 12px; }
QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0px 4px; color: #E8EAED; font-weight: 600; }
QTabBar { margin-left: 8px; }
QTabWidget::pane { border: 1px solid #3C4043; border-radius: 10px; margin: 8px 0 0 0; }
QTabBar::tab { padding: 10px 16px; margin-right: 4px; border-top-left-radius: 10px; border-top-right-radius: 10px; background: #2A2B2F; color: #DADCE0; }
QTabBar::tab:selected { background: #394457; color: #FFFFFF; }
QPushButton { background-color: #4F46E5; border: none; border-radius: 10px; padding: 10px 14px; font-weight: 700; }
QPushButton:hover { background-color: #6366F1; }
QPushButton:disabled { background-color: #2A2B2F; color: #9AA0A6; }
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox { background-color: #2A2B2F; border: 1px solid #3C4043; border-radius: 8px; padding: 8px; selection-background-color: #6EA8FE; }
QListWidget { background-color: #2A2B2F; border: 1px solid #3C4043; border-radius: 8px; padding: 4px; }
QSlider::groove:horizontal { border: 1px solid #3C4043; height: 8px; border-radius: 4px; background: #2A2B2F; }
QSlider::handle:horizontal { background: #6EA8FE; border: 1px solid #6EA8FE; width: 18px; height: 18px; margin: -6px 0; border-radius: 9px; }
QCheckBox { spacing: 10px; font-weight: 600; }
QCheckBox::indicator { width: 20px; height: 20px; border-radius: 5px; border: 2px solid #5F6368; background: #2A2B2F; }
QCheckBox::indicator:hover { border-color: #8AB4F8; }
QCheckBox::indicator:checked { background: #6EA8FE; border-color: #6EA8FE; }
QCheckBox::indicator:disabled { border-color: #3C4043; background: #26272B; }
QCheckBox:disabled { color: #9AA0A6; }
QStatusBar { background-color: #202124; color: #9AA0A6; }
)");

const QString LIGHT_QSS = QStringLiteral(R"(
QWidget { font-family: 'Inter', 'Segoe UI', 'Roboto', 'SF Pro Text', 'Helvetica Neue', Arial, sans-serif; font-size: 11pt; color: #1F1F1F; background-color: #FAFAFA; }
QGroupBox { border: 1px solid #DADCE0; border-radius: 10px; margin-top: 10px; padding: 12px; }
QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0px 4px; color: #1F1F1F; font-weight: 600; }
QTabBar { margin-left: 8px; }
QTabWidget::pane { border: 1px solid #DADCE0; border-radius: 10px; margin: 8px 0 0 0; }
QTabBar::tab { padding: 10px 16px; margin-right: 4px; border-top-left-radius: 10px; border-top-right-radius: 10px; background: #FFFFFF; color: #1F1F1F; border: 1px solid #DADCE0; }
QTabBar::tab:selected { background: #E8F0FE; color: #1F1F1F; }
QPushButton { background-color: #1A73E8; color: white; border: none; border-radius: 10px; padding: 10px 14px; font-weight: 700; }
QPushButton:hover { background-color: #1765CA; }
QPushButton:disabled { background-color: #E0E0E0; color: #9E9E9E; }
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox { background-color: #FFFFFF; border: 1px solid #DADCE0; border-radius: 8px; padding: 8px; selection-background-color: #AECBFA; }
QListWidget { background-color: #FFFFFF; border: 1px solid #DADCE0; border-radius: 8px; padding: 4px; }
QSlider::groove:horizontal { border: 1px solid #DADCE0; height: 8px; border-radius: 4px; background: #FFFFFF; }
QSlider::handle:horizontal { background: #1A73E8; border: 1px solid #1A73E8; width: 18px; height: 18px; margin: -6px 0; border-radius: 9px; }
QCheckBox { spacing: 10px; font-weight: 600; }
QCheckBox::indicator { width: 20px; height: 20px; border-radius: 5px; border: 2px solid #C6C6C6; background: #FFFFFF; }
QCheckBox::indicator:hover { border-color: #1A73E8; }
QCheckBox::indicator:checked { background: #1A73E8; border-color: #1A73E8; }
QCheckBox::indicator:disabled { border-color: #E0E0E0; background: #F5F5F5; }
QCheckBox:disabled { color: #9E9E9E; }
QStatusBar { background-color: #FAFAFA; color: #5F6368; }
)");

QColor accent_color() {
    return QColor(QString::fromLatin1(core::ACCENT_COLOR.data(),
                                      static_cast<qsizetype>(core::ACCENT_COLOR.size())));
}

const QStringList& font_candidates() {
    static const QStringList list = {"Inter",        "Segoe UI",       "Roboto",
                                     "SF Pro Text", "Helvetica Neue", "Arial"};
    return list;
}

QString fonts_folder() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fonts"));
}

int register_fonts(const QString& folder) {
    int registered = 0;
    try {
        QDir dir(folder);
        if (folder.isEmpty() || !dir.exists()) return 0;
        const auto files = dir.entryInfoList({QStringLiteral("Inter*.*tf")}, QDir::Files, QDir::Name);
        for (const QFileInfo& file : files) {
            if (QFontDatabase::addApplicationFont(file.absoluteFilePath()) >= 0) ++registered;
        }
    } catch (...) {
        // An unreadable folder ends the registration; the theme goes on.
    }
    return registered;
}

QString choose_font_family(const QStringList& candidates) {
    for (const QString& family : candidates) {
        const QFontInfo info(QFont(family, 11));
        if (info.family() == family) return family;
    }
    return QStringLiteral("Arial");
}

void apply_theme(QApplication& app, bool dark) { apply_theme(app, dark, fonts_folder()); }

void apply_theme(QApplication& app, bool dark, const QString& fonts_dir) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("Arial"), 11);
    try {
        register_fonts(fonts_dir);
        QFont chosen(choose_font_family(font_candidates()), 11);
        chosen.setLetterSpacing(QFont::PercentageSpacing, 100);
        font = chosen;
    } catch (...) {
        // Keep Arial at 11 points.
    }
    app.setFont(font);
    app.setStyleSheet(dark ? DARK_QSS : LIGHT_QSS);
}

QIcon std_icon(const QWidget* widget, QStyle::StandardPixmap sp) {
    QStyle* style = widget ? widget->style() : QApplication::style();
    return style->standardIcon(sp, nullptr, widget);
}

QIcon tinted_icon(const QWidget* widget, QStyle::StandardPixmap sp, int size) {
    const QPixmap source = std_icon(widget, sp).pixmap(QSize(size, size));
    QPixmap tinted(source.size());
    tinted.setDevicePixelRatio(source.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, source);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), accent_color());
    painter.end();
    return QIcon(tinted);
}

QIcon make_moon_icon() {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#FFC107")));
    p.drawEllipse(QRect(2, 2, 20, 20));
    p.setBrush(QColor(0, 0, 0, 255));
    p.drawEllipse(QRect(8, 2, 20, 20));
    p.end();
    return QIcon(pm);
}

QIcon make_sun_icon() {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor amber(QStringLiteral("#FFC107"));
    const QPointF centre(12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(amber);
    p.drawEllipse(centre, 6, 6);
    p.setPen(QPen(amber, 2));
    for (int angle = 0; angle < 360; angle += 45) {
        const double rad = angle * 3.14159 / 180.0;
        const double c = std::cos(rad), s = std::sin(rad);
        p.drawLine(QPointF(12 + 8 * c, 12 + 8 * s), QPointF(12 + 11 * c, 12 + 11 * s));
    }
    p.end();
    return QIcon(pm);
}

}  // namespace ui
