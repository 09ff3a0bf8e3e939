#include "ui/theme.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace ui {

void apply_theme(QApplication& app, bool dark) {
    (void)dark;
    app.setStyle(QStyleFactory::create("Fusion"));
    QFont font = app.font();
    font.setPointSize(11);
    app.setFont(font);
}

}  // namespace ui
