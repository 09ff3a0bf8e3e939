#include "ui/toast.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

Toast::Toast(QWidget* parent, const QString& text, int timeout_ms) : QDialog(parent) {
    // The toast takes no input: a click on it goes to the window below (on X11
    // an empty input shape, on Windows WS_EX_TRANSPARENT). Qt's xcb plugin keeps
    // every tool tip on top; without the flag here it recreates the window at
    // show(), and the new window gets a full input shape again. A tool tip is
    // on top on Windows too, so the flag changes nothing else.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(text, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(0,0,0,180); color: #fff; padding: 8px 12px; border-radius: 8px; }"));
    layout->addWidget(label_);
    QTimer::singleShot(timeout_ms, this, &QDialog::accept);
}

void Toast::show_at_parent_bottom_right() {
    if (QWidget* p = parentWidget()) {
        // A child parent's geometry is in its own parent's coordinates; the toast
        // is a top-level window, so place it by the parent's area on the screen.
        const QRect area(p->mapToGlobal(QPoint(0, 0)), p->size());
        adjustSize();
        move(area.right() - width() - 16, area.bottom() - height() - 16);
    }
    show();
}

}  // namespace ui
