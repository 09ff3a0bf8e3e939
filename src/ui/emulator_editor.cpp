#include "ui/emulator_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/constants.h"
#include "core/emulator_record.h"
#include "ui/message_box.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace ui {

namespace {

const QString SLEEP_TEXT = QStringLiteral("End of Cycle Sleep Time (min): ");

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A stored option as a whole number; anything unreadable shows as 0.
int whole(const core::Json& record, std::string_view key) {
    try {
        return core::option_int(record, key);
    } catch (...) {
        return 0;
    }
}

QWidget* page_with_box(const QString& title, QGridLayout*& grid) {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    auto* box = new QGroupBox(title);
    grid = new QGridLayout(box);
    outer->addWidget(box);
    return page;
}

// Enter must never press a button of this dialog ("Delete Emulator" least of
// all): no button is a default or becomes one on focus.
QPushButton* plain_button(const QString& text, const QIcon& icon) {
    auto* b = new QPushButton(icon, text);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

}  // namespace

EmulatorEditor::EmulatorEditor(const QString& display_name, const QString& serial, QWidget* parent)
    : QDialog(parent), display_name_(display_name), serial_(serial) {
    setWindowTitle(QStringLiteral("Edit Emulator — ") + display_name_);
    const QString icon = qstr(core::ICON_PATH);
    if (QFile::exists(icon)) setWindowIcon(QIcon(icon));

    // From the file, not the search cache: another window or program may have
    // changed the record since.
    auto db = core::EMULATOR_DB();
    if (!serial_.isEmpty()) {
        emu_row_ = db->search_file(core::where("name", serial_.toStdString()));
    } else {
        emu_row_ = db->search_file(core::where("displayname", display_name_.toStdString()));
        if (emu_row_.empty()) emu_row_ = db->search_file(core::where("name", display_name_.toStdString()));
    }
    if (!emu_row_.empty()) row_ = emu_row_.front().record;

    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    layout->addWidget(tabs_);

    // Basics
    QGridLayout* g = nullptr;
    QWidget* basics = page_with_box(QStringLiteral("Select Features"), g);
    cb_collectvip_ = new QCheckBox(QStringLiteral("Collect Daily VIP"));
    cb_alliancegifts_ = new QCheckBox(QStringLiteral("Collect Alliance Gifts"));
    cb_alliancehelps_ = new QCheckBox(QStringLiteral("Alliance Helps"));
    cb_traintroops_ = new QCheckBox(QStringLiteral("Train Troops"));
    cb_bountymissions_ = new QCheckBox(QStringLiteral("Collect Rewards"));
    sleep_label_ = new QLabel(SLEEP_TEXT + QStringLiteral("0"));
    sleep_slider_ = new QSlider(Qt::Horizontal);
    sleep_slider_->setRange(0, 120);
    g->addWidget(cb_collectvip_, 0, 0);
    g->addWidget(cb_alliancegifts_, 1, 0);
    g->addWidget(cb_alliancehelps_, 1, 1);
    g->addWidget(cb_traintroops_, 2, 0);
    g->addWidget(cb_bountymissions_, 2, 1);
    g->addWidget(sleep_label_, 10, 0, 1, 2);
    g->addWidget(sleep_slider_, 11, 0, 1, 2);
    tabs_->addTab(basics, QStringLiteral("Basics"));

    // Hunt Monsters
    QWidget* beasts = page_with_box(QStringLiteral("Select Features"), g);
    cb_hunt_ = new QCheckBox(QStringLiteral("Hunt Monsters"));
    cmb_ztype_ = new QComboBox;
    for (auto kind : core::MONSTER_KINDS) cmb_ztype_->addItem(qstr(kind));
    sp_beast_lvl_ = new QSpinBox;
    sp_beast_lvl_->setRange(0, 99);
    sp_beast_lvl_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    g->addWidget(cb_hunt_, 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Monster Type")), 1, 0);
    g->addWidget(cmb_ztype_, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Monster level (0 finds highest):")), 2, 0);
    g->addWidget(sp_beast_lvl_, 2, 1);
    tabs_->addTab(beasts, QStringLiteral("Hunt Monsters"));

    // Gather
    QWidget* gather = page_with_box(QStringLiteral("Select What To Gather"), g);
    cb_bread_ = new QCheckBox(QStringLiteral("Gather Food"));
    cb_wood_ = new QCheckBox(QStringLiteral("Gather Wood"));
    cb_stone_ = new QCheckBox(QStringLiteral("Gather Herbs"));
    g->addWidget(cb_bread_, 1, 0);
    g->addWidget(cb_wood_, 1, 1);
    g->addWidget(cb_stone_, 2, 0);
    tabs_->addTab(gather, QStringLiteral("Gather"));

    // Emulator Settings
    QWidget* emuset = page_with_box(QStringLiteral("Emulator Options"), g);
    QString shown_name = display_name_;
    if (auto it = row_.find("displayname"); it != row_.end())
        shown_name = QString::fromStdString(it->is_string() ? it->get<std::string>() : core::dump_json_text(*it));
    le_display_ = new QLineEdit(shown_name);
    btn_delete_ = plain_button(QStringLiteral("Delete Emulator"), tinted_icon(this, QStyle::SP_TrashIcon));
    g->addWidget(new QLabel(QStringLiteral("Emulator display name:")), 0, 0);
    g->addWidget(le_display_, 0, 1, 1, 2);
    g->addWidget(btn_delete_, 1, 2, 1, 1, Qt::AlignRight);
    tabs_->addTab(emuset, QStringLiteral("Emulator Settings"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btn_save_ = plain_button(QStringLiteral("Save Settings"), tinted_icon(this, QStyle::SP_DialogSaveButton));
    btn_close_ = plain_button(QStringLiteral("Close"), tinted_icon(this, QStyle::SP_DialogCloseButton));
    buttons->addWidget(btn_save_);
    buttons->addWidget(btn_close_);
    layout->addLayout(buttons);

    connect(sleep_slider_, &QSlider::valueChanged, this,
            [this](int v) { sleep_label_->setText(SLEEP_TEXT + QString::number(v)); });
    connect(btn_save_, &QPushButton::clicked, this, &EmulatorEditor::save);
    connect(btn_close_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_delete_, &QPushButton::clicked, this, &EmulatorEditor::delete_this);

    populate_from_db();

    resize(860, 520);
    setMinimumWidth(820);
    QFont f = font();
    f.setPointSize(f.pointSize() > 0 ? std::max(12, f.pointSize() + 2) : 13);
    setFont(f);
    setStyleSheet(styleSheet() + QStringLiteral("\nQCheckBox::indicator{width:22px; height:22px;}") +
                  QStringLiteral("\nQGroupBox::title{font-size:13pt;}") + QStringLiteral("\nQLabel{font-size:12pt;}") +
                  QStringLiteral("\nQSpinBox,QLineEdit{font-size:12pt;}"));
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // The constraint makes the layout set the dialog's minimum from its
    // contents at every layout pass, over the 820 above: the tabs carry it.
    const QMargins margins = layout->contentsMargins();
    tabs_->setMinimumWidth(820 - margins.left() - margins.right());
    adjustSize();
}

void EmulatorEditor::populate_from_db() {
    if (row_.empty()) return;
    auto flag = [this](std::string_view key) { return whole(row_, key) != 0; };
    cb_collectvip_->setChecked(flag("collectvip"));
    cb_alliancegifts_->setChecked(flag("alliancegifts"));
    cb_alliancehelps_->setChecked(flag("alliancehelps"));
    cb_traintroops_->setChecked(flag("traintroops"));
    cb_bountymissions_->setChecked(flag("bountymissions"));
    cb_hunt_->setChecked(flag("darklings"));
    cb_bread_->setChecked(flag("breadoption"));
    cb_wood_->setChecked(flag("woodoption"));
    cb_stone_->setChecked(flag("stoneoption"));
    sp_beast_lvl_->setValue(whole(row_, "darklingslevel"));
    sleep_slider_->setValue(whole(row_, "wait"));
    if (auto it = row_.find("zombietype"); it != row_.end() && it->is_string()) {
        const int index = cmb_ztype_->findText(QString::fromStdString(it->get<std::string>()), Qt::MatchExactly);
        if (index >= 0) cmb_ztype_->setCurrentIndex(index);
    }
}

std::optional<std::string> EmulatorEditor::get_emulator_id(const QString& displayname) {
    auto db = core::EMULATOR_DB();
    // A record without a serial designates nothing that a save could reach.
    auto text_name = [](const core::Document& d) -> std::optional<std::string> {
        const auto it = d.record.find("name");
        if (it == d.record.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const std::string text = displayname.toStdString();
    auto found = db->search_file(core::where("displayname", text));
    if (!found.empty()) return text_name(found.front());
    found = db->search_file(core::where("name", text));
    if (!found.empty()) return text_name(found.front());
    return std::nullopt;
}

std::optional<std::string> EmulatorEditor::target_serial() const {
    if (serial_.isEmpty()) return get_emulator_id(display_name_);
    const std::string serial = serial_.toStdString();
    if (core::EMULATOR_DB()->search_file(core::where("name", serial)).empty()) return std::nullopt;
    return serial;
}

void EmulatorEditor::save() {
    const auto missing = [this] {
        show_message(this, QMessageBox::Warning, QStringLiteral("Missing emulator"),
                     QStringLiteral("Could not find emulator identifier."));
    };
    try {
        const auto serial = target_serial();
        if (!serial) {
            missing();
            return;
        }
        const QString typed = le_display_->text().trimmed();
        auto bit = [](const QCheckBox* cb) { return cb->isChecked() ? 1 : 0; };
        core::Json fields = core::Json::object();
        fields["displayname"] = (typed.isEmpty() ? display_name_ : typed).toStdString();
        fields["darklings"] = bit(cb_hunt_);
        fields["darklingslevel"] = sp_beast_lvl_->value();
        fields["collectvip"] = bit(cb_collectvip_);
        fields["alliancehelps"] = bit(cb_alliancehelps_);
        fields["bountymissions"] = bit(cb_bountymissions_);
        fields["wait"] = sleep_slider_->value();
        fields["breadoption"] = bit(cb_bread_);
        fields["woodoption"] = bit(cb_wood_);
        fields["stoneoption"] = bit(cb_stone_);
        fields["zombietype"] = cmb_ztype_->currentText().toStdString();
        fields["traintroops"] = bit(cb_traintroops_);
        fields["alliancegifts"] = bit(cb_alliancegifts_);
        // The record can go between the lookup and the write (another program
        // re-keys or deletes it): only a record changed is a save.
        if (core::EMULATOR_DB()->update(fields, core::where("name", *serial)).empty()) {
            missing();
            return;
        }
        auto* toast = new Toast(this, QStringLiteral("Settings saved ✅"), 1500);
        toast->show_at_parent_bottom_right();
    } catch (const std::exception& e) {
        report_failure(QStringLiteral("Save error"), QString::fromStdString(e.what()));
    } catch (...) {
        report_failure(QStringLiteral("Save error"), QStringLiteral("unknown error"));
    }
}

void EmulatorEditor::report_failure(const QString& what, const QString& why) {
    // The dialog stays open; the user is told and the log keeps it.
    const QString text = what + QStringLiteral(": ") + why;
    emit log(text);
    show_message(this, QMessageBox::Warning, what, text);
}

void EmulatorEditor::delete_this() {
    try {
        const auto serial = target_serial();
        if (!serial) return;
        if (core::EMULATOR_DB()->remove(core::where("name", *serial)).empty()) return;
        show_message(this, QMessageBox::Information, QStringLiteral("Deleted"),
                     QStringLiteral("Emulator '") + display_name_ + QStringLiteral("' deleted."));
        accept();
    } catch (const std::exception& e) {
        report_failure(QStringLiteral("Delete error"), QString::fromStdString(e.what()));
    } catch (...) {
        report_failure(QStringLiteral("Delete error"), QStringLiteral("unknown error"));
    }
}

}  // namespace ui
