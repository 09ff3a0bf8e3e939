#pragma once
class QApplication;

namespace ui {

// The Fusion style, the application font and the dark or light style sheet.
void apply_theme(QApplication& app, bool dark = true);

}  // namespace ui
