#pragma once
// The dialog that edits one stored emulator's options or deletes its record.
#include <QDialog>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/store.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace ui {

class EmulatorEditor : public QDialog {
    Q_OBJECT
public:
    // `serial` is the `name` of the record the list row stands for: the dialog
    // opens, saves and deletes that record, also after a rename. Without a
    // serial it looks the record up by display name, else by serial.
    EmulatorEditor(const QString& display_name, const QString& serial, QWidget* parent = nullptr);
    explicit EmulatorEditor(const QString& display_name, QWidget* parent = nullptr)
        : EmulatorEditor(display_name, QString(), parent) {}

    const QString& display_name() const { return display_name_; }
    const core::Json& row() const { return row_; }

    // The serial (`name`) the text designates: first by display name, then by
    // serial, read from the file; nothing when no record matches.
    static std::optional<std::string> get_emulator_id(const QString& displayname);

    QTabWidget* tabs() const { return tabs_; }
    QCheckBox* cb_collectvip() const { return cb_collectvip_; }
    QCheckBox* cb_alliancegifts() const { return cb_alliancegifts_; }
    QCheckBox* cb_alliancehelps() const { return cb_alliancehelps_; }
    QCheckBox* cb_traintroops() const { return cb_traintroops_; }
    QCheckBox* cb_bountymissions() const { return cb_bountymissions_; }
    QLabel* sleep_label() const { return sleep_label_; }
    QSlider* sleep_slider() const { return sleep_slider_; }
    QCheckBox* cb_hunt() const { return cb_hunt_; }
    QComboBox* cmb_ztype() const { return cmb_ztype_; }
    QSpinBox* sp_beast_lvl() const { return sp_beast_lvl_; }
    QCheckBox* cb_bread() const { return cb_bread_; }
    QCheckBox* cb_wood() const { return cb_wood_; }
    QCheckBox* cb_stone() const { return cb_stone_; }
    QLineEdit* le_display() const { return le_display_; }
    QPushButton* btn_delete() const { return btn_delete_; }
    QPushButton* btn_save() const { return btn_save_; }
    QPushButton* btn_close() const { return btn_close_; }

signals:
    // A line for the log: a save or delete that failed.
    void log(const QString& text);

public slots:
    // Each looks the record up in the file and trusts the store's answer: the
    // toast only when a record changed, the "deleted" box only when one went.
    // A failure to write the store is logged and shown; the dialog stays open.
    void save();
    void delete_this();

private:
    void report_failure(const QString& what, const QString& why);
    void populate_from_db();
    // The serial that save and delete act on, or nothing.
    std::optional<std::string> target_serial() const;

    QString display_name_;
    QString serial_;
    std::vector<core::Document> emu_row_;
    core::Json row_ = core::Json::object();

    QTabWidget* tabs_;
    QCheckBox* cb_collectvip_;
    QCheckBox* cb_alliancegifts_;
    QCheckBox* cb_alliancehelps_;
    QCheckBox* cb_traintroops_;
    QCheckBox* cb_bountymissions_;
    QLabel* sleep_label_;
    QSlider* sleep_slider_;
    QCheckBox* cb_hunt_;
    QComboBox* cmb_ztype_;
    QSpinBox* sp_beast_lvl_;
    QCheckBox* cb_bread_;
    QCheckBox* cb_wood_;
    QCheckBox* cb_stone_;
    QLineEdit* le_display_;
    QPushButton* btn_delete_;
    QPushButton* btn_save_;
    QPushButton* btn_close_;
};

}  // namespace ui
