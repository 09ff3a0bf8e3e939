#include "ui/support_tab.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/links.h"
#include "ui/theme.h"

namespace ui {

namespace {

std::function<void(const QUrl&)>& url_opener() {
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

QLabel* text_label(const QString& text) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::AutoText);
    return l;
}

}  // namespace

void SupportTab::set_url_opener(std::function<void(const QUrl&)> opener) {
    url_opener() = opener ? std::move(opener) : [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

QPushButton* SupportTab::link_button(const QString& text, const char* url) {
    auto* b = new QPushButton(text);
    const QUrl target(QString::fromLatin1(url));
    connect(b, &QPushButton::clicked, this, [target] {
        try {
            url_opener()(target);
        } catch (...) {
        }
    });
    return b;
}

SupportTab::SupportTab(QWidget* parent) : QWidget(parent) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(12, 12, 12, 12);
    page->setSpacing(14);
    page->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto* header = new QHBoxLayout;
    auto* image = new QLabel;
    image->setPixmap(tinted_icon(this, QStyle::SP_MessageBoxInformation, 32).pixmap(32, 32));
    image->setAlignment(Qt::AlignTop);
    auto* title = new QLabel(QStringLiteral(
        "<div style='font-size:18px; font-weight:700; margin-left:8px;'>Support & Setup Guide</div>"
        "<div style='color:#9AA0A6; margin-left:8px;'>Quick tips to get you running smoothly</div>"));
    title->setTextFormat(Qt::RichText);
    title->setAlignment(Qt::AlignLeft);
    header->addWidget(image, 0);
    header->addWidget(title, 0);
    header->addStretch(1);
    page->addLayout(header);

    btn_ldplayer_settings_ = link_button(QStringLiteral("LDPlayer Settings"), links::LDPLAYER_ADB_HELP);
    btn_ldplayer_settings_->setIcon(tinted_icon(this, QStyle::SP_BrowserReload));
    btn_bluestacks_adb_ = link_button(QStringLiteral("BlueStacks ADB Settings"), links::BLUESTACKS_ADB_HELP);
    btn_ldplayer_download_ = link_button(QStringLiteral("LDPlayer Download"), links::LDPLAYER_HOME);
    btn_ldplayer_download_->setIcon(tinted_icon(this, QStyle::SP_DialogHelpButton));
    btn_discord_ = link_button(QStringLiteral("Open Discord"), links::COMMUNITY_INVITE);
    btn_discord_->setIcon(tinted_icon(this, QStyle::SP_DialogYesButton));

    auto* requirements = new QGroupBox(QStringLiteral("Quick Requirements"));
    auto* req = new QVBoxLayout(requirements);
    req->addWidget(text_label(QStringLiteral("• Resolution: <b>BlueStacks 540×960</b> | <b>LDPlayer 960×540</b>")));
    req->addWidget(text_label(QStringLiteral("• Game language: <b>English</b>")));
    req->addWidget(text_label(QStringLiteral("• Ensure <b>ADB</b> is enabled in your emulator settings")));
    req->addWidget(text_label(QStringLiteral("• BlueStacks: Settings → Advanced → Android Debug Bridge → Save changes")));
    auto* req_buttons = new QHBoxLayout;
    req_buttons->addWidget(btn_ldplayer_settings_);
    req_buttons->addWidget(btn_bluestacks_adb_);
    req->addLayout(req_buttons);

    auto* adb = new QGroupBox(QStringLiteral("ADB Help"));
    auto* adb_layout = new QVBoxLayout(adb);
    adb_layout->addWidget(text_label(QStringLiteral("If emulators are not detected:")));
    adb_layout->addWidget(text_label(QStringLiteral("1) Turn ADB ON in your emulator")));
    adb_layout->addWidget(text_label(QStringLiteral("2) Start LDPlayer or BlueStacks before loading emulators")));
    adb_layout->addWidget(btn_ldplayer_download_, 0, Qt::AlignLeft);

    // "&&": a single "&" would be taken as a mnemonic and shown as an underline.
    auto* community = new QGroupBox(QStringLiteral("Community && Support"));
    auto* com_layout = new QVBoxLayout(community);
    com_layout->addWidget(text_label(QStringLiteral("Join our Discord for help, tips, and updates:")));
    com_layout->addWidget(btn_discord_, 0, Qt::AlignLeft);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    grid->addWidget(requirements, 0, 0);
    grid->addWidget(adb, 0, 1);
    grid->addWidget(community, 1, 0, 1, 2);
    page->addLayout(grid);
    page->addStretch(1);
}

}  // namespace ui
