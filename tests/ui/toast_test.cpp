// The toast: where it appears, and that it closes itself.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

#include "ui/toast.h"
#include "ui_support.h"

using uitest::wait_until;

TEST(Toast, SitsSixteenPixelsInsideTheBottomRightCornerOfATopLevelParent) {
    QWidget parent;
    parent.setGeometry(100, 100, 800, 600);
    parent.show();
    ASSERT_TRUE(wait_until([&] { return parent.isVisible(); }));
    const QRect g = parent.geometry();
    auto* toast = new ui::Toast(&parent, "Loaded 1 emulator(s). New: 1", 5000);
    toast->show_at_parent_bottom_right();
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->pos(), QPoint(g.right() - toast->width() - 16, g.bottom() - toast->height() - 16));
    if (g == QRect(100, 100, 800, 600) && toast->size() == QSize(200, 40)) {
        EXPECT_EQ(toast->pos(), QPoint(683, 643));
    }
    EXPECT_EQ(toast->label()->styleSheet(),
              "QLabel { background: rgba(0,0,0,180); color: #fff; padding: 8px 12px; border-radius: 8px; }");
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::ToolTip));
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST(Toast, ParentedByAWidgetInsideAWindowItAppearsAtThatWidgetsCornerOnTheScreen) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(30, 40, 30, 40);
    auto* inner = new QWidget;
    layout->addWidget(inner);
    window.setGeometry(300, 200, 700, 500);
    window.show();
    ASSERT_TRUE(wait_until([&] { return inner->isVisible() && inner->width() > 0; }));
    auto* toast = new ui::Toast(inner, "Settings saved ✅", 5000);
    toast->show_at_parent_bottom_right();
    const QPoint inner_br = inner->mapToGlobal(QPoint(inner->width() - 1, inner->height() - 1));
    EXPECT_EQ(toast->pos(), QPoint(inner_br.x() - toast->width() - 16, inner_br.y() - toast->height() - 16));
    // Inside the window, not at the inner widget's window-relative corner on the screen.
    EXPECT_TRUE(window.geometry().contains(QRect(toast->pos(), toast->size())));
}

TEST(Toast, HidesAfterItsTimeoutAndGrowsInHeightForALongText) {
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    auto* quick = new ui::Toast(&parent, "short", 150);
    quick->show_at_parent_bottom_right();
    EXPECT_TRUE(quick->isVisible());
    EXPECT_TRUE(wait_until([&] { return !quick->isVisible(); }, 3000));
    EXPECT_EQ(quick->parent(), &parent);  // hidden, not deleted

    auto* one_line = new ui::Toast(&parent, "short", 5000);
    one_line->show_at_parent_bottom_right();
    auto* long_text = new ui::Toast(&parent, QString("word ").repeated(200), 5000);
    long_text->show_at_parent_bottom_right();
    EXPECT_GT(long_text->height(), one_line->height());
    EXPECT_TRUE(long_text->label()->wordWrap());
}
