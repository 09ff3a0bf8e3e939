// The Support tab: its texts and the four link buttons.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <set>

#include "ui/support_tab.h"
#include "ui_support.h"

TEST(SupportTab, EachButtonOpensItsOwnPageEveryTimeItIsPressed) {
    std::vector<QUrl> opened;
    ui::SupportTab::set_url_opener([&](const QUrl& url) { opened.push_back(url); });
    ui::SupportTab tab;
    const std::vector<QPushButton*> buttons = {tab.btn_ldplayer_settings(), tab.btn_bluestacks_adb(),
                                               tab.btn_ldplayer_download(), tab.btn_discord()};
    const QStringList texts = {"LDPlayer Settings", "BlueStacks ADB Settings", "LDPlayer Download", "Open Discord"};
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->text(), texts[static_cast<int>(i)]);
        buttons[i]->click();
        buttons[i]->click();
    }
    ui::SupportTab::set_url_opener({});
    ASSERT_EQ(opened.size(), 8u);
    for (size_t i = 0; i < 8; i += 2) {
        EXPECT_EQ(opened[i], opened[i + 1]);
        EXPECT_TRUE(opened[i].isValid());
        EXPECT_EQ(opened[i].scheme(), "https");
    }
    EXPECT_EQ(std::set<QUrl>({opened[0], opened[2], opened[4], opened[6]}).size(), 4u);
    EXPECT_TRUE(tab.btn_bluestacks_adb()->icon().isNull());
    EXPECT_FALSE(tab.btn_discord()->icon().isNull());
}

TEST(SupportTab, GroupsAndRichTextLabels) {
    ui::SupportTab tab;
    QStringList titles;
    for (auto* box : tab.findChildren<QGroupBox*>()) titles << box->title();
    EXPECT_EQ(titles, QStringList({"Quick Requirements", "ADB Help", "Community && Support"}));  // shows one "&"
    QStringList labels;
    for (auto* l : tab.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("• Resolution: <b>BlueStacks 540×960</b> | <b>LDPlayer 960×540</b>"));
    EXPECT_TRUE(labels.contains("2) Start LDPlayer or BlueStacks before loading emulators"));
    EXPECT_TRUE(labels.contains("Join our Discord for help, tips, and updates:"));
}
