#pragma once
// The "Support" page: what the bot needs of an emulator, ADB help and links.
#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;

namespace ui {

class SupportTab : public QWidget {
    Q_OBJECT
public:
    explicit SupportTab(QWidget* parent = nullptr);

    // How a link is opened (the desktop's browser); tests replace it.
    static void set_url_opener(std::function<void(const QUrl&)> opener);

    QPushButton* btn_ldplayer_settings() const { return btn_ldplayer_settings_; }
    QPushButton* btn_bluestacks_adb() const { return btn_bluestacks_adb_; }
    QPushButton* btn_ldplayer_download() const { return btn_ldplayer_download_; }
    QPushButton* btn_discord() const { return btn_discord_; }

private:
    QPushButton* link_button(const QString& text, const char* url);

    QPushButton* btn_ldplayer_settings_;
    QPushButton* btn_bluestacks_adb_;
    QPushButton* btn_ldplayer_download_;
    QPushButton* btn_discord_;
};

}  // namespace ui
