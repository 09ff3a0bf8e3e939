#pragma once
// A short confirmation near the bottom-right corner of its parent that
// closes itself after a time-out. It takes no clicks and no keyboard: what
// lies under it keeps working while it shows.
#include <QDialog>
#include <QString>

class QLabel;
class QTimer;

namespace ui {

class Toast : public QDialog {
    Q_OBJECT
public:
    // The closing timer starts here, not when the toast is shown.
    Toast(QWidget* parent, const QString& text, int timeout_ms = 2000);

    // Places the toast 16 px inside the bottom-right corner of its parent, in
    // screen coordinates whatever the parent is (a window or a tab), and shows it.
    void show_at_parent_bottom_right();

    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};

}  // namespace ui
