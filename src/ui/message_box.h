#pragma once
// Modal message boxes whose text is always shown as plain text: display names
// and serials come from outside and must never be read as markup.
#include <QMessageBox>
#include <QString>

namespace ui {

void show_message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

}  // namespace ui
