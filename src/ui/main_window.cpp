#include "ui/main_window.h"

#include <QFile>
#include <QIcon>

#include "core/constants.h"

namespace ui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromUtf8(core::APP_NAME.data(), static_cast<qsizetype>(core::APP_NAME.size())));
    const QString icon = QString::fromUtf8(core::ICON_PATH.data(), static_cast<qsizetype>(core::ICON_PATH.size()));
    if (QFile::exists(icon)) setWindowIcon(QIcon(icon));
    resize(900, 640);
}

}  // namespace ui
