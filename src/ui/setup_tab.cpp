#include "ui/setup_tab.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "core/clock.h"
#include "core/emulator_record.h"
#include "core/store.h"
#include "core/store_file.h"
#include "device/adb.h"
#include "ui/activity_logger.h"
#include "ui/message_box.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace ui {

namespace {

class AdbFinder : public EmulatorFinder {
public:
    void connect() override { helper_.connect(); }
    std::vector<std::string> list_serials() override { return helper_.list_serials(); }

private:
    device::ADBHelper helper_;
};

// Characters, not bytes: a UTF-8 continuation byte starts no character.
size_t char_count(const std::string& s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string text_of(const core::Json& value) {
    return value.is_string() ? value.get<std::string>() : core::dump_json_text(value);
}

// A group box at most `limit` wide, unless its contents need more: a button
// text is never cut, whatever the font and the style sheet make of it.
class LimitedGroup : public QGroupBox {
public:
    LimitedGroup(const QString& title, int limit) : QGroupBox(title), limit_(limit) { setMaximumWidth(limit); }

protected:
    bool event(QEvent* e) override {
        const bool handled = QGroupBox::event(e);
        switch (e->type()) {
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::LayoutRequest:
            setMaximumWidth(std::max(limit_, minimumSizeHint().width()));
            break;
        default:
            break;
        }
        return handled;
    }

private:
    int limit_;
};

const char* const SETUP_QSS =
    "#setupTab QPushButton { padding:6px 10px; border-radius:8px; }\n"
    "#setupTab QLineEdit, #setupTab QSpinBox, #setupTab QComboBox { padding:6px 8px; min-height:24px; }\n"
    "#setupTab QListWidget { padding:2px; }\n"
    "#setupTab QPlainTextEdit { padding:6px; }\n";

}  // namespace

FinderFactory adb_finder_factory() {
    return [] { return std::make_unique<AdbFinder>(); };
}

std::string row_label(const core::Json& record) {
    if (record.is_object()) {
        if (auto it = record.find("displayname"); it != record.end()) return text_of(*it);
        if (auto it = record.find("name"); it != record.end()) return text_of(*it);
    }
    return "Unknown";
}

std::vector<EmulatorRow> rows_for_records(const std::vector<core::Json>& records) {
    if (records.empty()) return {{NO_EMULATORS_ROW, ""}};
    std::vector<EmulatorRow> rows;
    rows.reserve(records.size());
    for (const auto& record : records) {
        std::string serial;
        if (record.is_object())
            if (auto it = record.find("name"); it != record.end() && it->is_string())
                serial = it->get<std::string>();
        rows.push_back({row_label(record), serial});
    }
    // UTF-8 byte order is code point order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const EmulatorRow& a, const EmulatorRow& b) { return a.label < b.label; });
    return rows;
}

SetupTab::SetupTab(ActivityLogger* logger, QWidget* parent)
    : QWidget(parent), logger_(logger), finder_factory_(adb_finder_factory()) {
    setObjectName(QStringLiteral("setupTab"));

    list_ = new QListWidget;
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    btn_load_ = new QPushButton(QStringLiteral("Load Emulators"));
    btn_load_->setIcon(tinted_icon(this, QStyle::SP_BrowserReload));
    btn_edit_ = new QPushButton(QStringLiteral("Edit Selected Emulator"));
    log_ = new QPlainTextEdit;
    log_->setReadOnly(true);
    log_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    btn_start_ = new QPushButton(QStringLiteral("Start Bot"));
    btn_start_->setIcon(tinted_icon(this, QStyle::SP_MediaPlay));
    btn_stop_ = new QPushButton(QStringLiteral("Stop"));
    btn_stop_->setIcon(tinted_icon(this, QStyle::SP_MediaStop));

    auto* emulators = new LimitedGroup(QStringLiteral("Emulators List"), 380);
    auto* left = new QGridLayout(emulators);
    left->setContentsMargins(8, 8, 8, 8);
    left->setHorizontalSpacing(8);
    left->setVerticalSpacing(6);
    left->addWidget(list_, 0, 0, 1, 2);
    left->addWidget(btn_load_, 1, 0);
    left->addWidget(btn_edit_, 1, 1);
    left->setRowStretch(0, 1);
    left->setRowStretch(1, 0);

    auto* activity = new QGroupBox(QStringLiteral("Activity Log"));
    activity->setMinimumWidth(580);
    auto* right = new QGridLayout(activity);
    right->setContentsMargins(8, 8, 8, 8);
    right->setHorizontalSpacing(8);
    right->setVerticalSpacing(6);
    right->addWidget(log_, 0, 0, 1, 2);
    right->addWidget(btn_start_, 1, 0);
    right->addWidget(btn_stop_, 1, 1);
    right->setRowStretch(0, 1);
    right->setRowStretch(1, 0);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setSizeConstraint(QLayout::SetMinAndMaxSize);
    grid->addWidget(emulators, 0, 0);
    grid->addWidget(activity, 0, 1);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 4);

    setStyleSheet(QString::fromLatin1(SETUP_QSS));

    connect(btn_load_, &QPushButton::clicked, this, &SetupTab::load_emulators);
    connect(btn_edit_, &QPushButton::clicked, this, &SetupTab::edit_selected);
    connect(btn_start_, &QPushButton::clicked, this, &SetupTab::startRequested);
    connect(btn_stop_, &QPushButton::clicked, this, &SetupTab::stopRequested);
    if (logger_) connect(logger_, &ActivityLogger::line, this, &SetupTab::append_log);

    refresh_timer_ = new QTimer(this);
    connect(refresh_timer_, &QTimer::timeout, this, &SetupTab::refresh_from_db);
    refresh_timer_->start(1000);
    refresh_from_db();
}

void SetupTab::append_log(const QString& text) { log_->appendPlainText(text); }

void SetupTab::refresh_from_db() {
    std::vector<core::Document> docs;
    try {
        // Every tick reads again, so this one waits for nobody: not for another
        // program that holds the file or its lock, nor for a task of ours that
        // waits for one. The list then stays as it is.
        core::store_file::AtOnce at_once;
        docs = core::EMULATOR_DB()->all();
    } catch (const core::StoreBusy&) {
        return;
    } catch (const std::exception& e) {
        refresh_failed(QString::fromStdString(e.what()));
        return;
    } catch (...) {
        refresh_failed(QStringLiteral("unknown error"));
        return;
    }
    last_refresh_error_.clear();
    try {
        std::vector<core::Json> records;
        records.reserve(docs.size());
        for (auto& doc : docs) records.push_back(std::move(doc.record));
        const auto wanted = rows_for_records(records);

        std::vector<EmulatorRow> shown;
        shown.reserve(static_cast<size_t>(list_->count()));
        for (int i = 0; i < list_->count(); ++i) {
            const QListWidgetItem* item = list_->item(i);
            shown.push_back({item->text().toStdString(), item->data(Qt::UserRole).toString().toStdString()});
        }
        // The serial counts too: a re-keyed record keeps its label.
        if (shown != wanted) {
            list_->clear();
            for (const auto& row : wanted) {
                auto* item = new QListWidgetItem(QString::fromStdString(row.label));
                item->setData(Qt::UserRole, QString::fromStdString(row.serial));
                list_->addItem(item);
            }
        }
        if (list_->count() > 0 && list_->currentRow() < 0) list_->setCurrentRow(0);
    } catch (...) {
        // Rows that cannot be shown leave the list as it is; the next tick tries again.
    }
}

void SetupTab::refresh_failed(const QString& reason) {
    // Once per cause, not once a second.
    if (reason == last_refresh_error_) return;
    last_refresh_error_ = reason;
    log_line(QStringLiteral("Cannot refresh the emulator list: ") + reason);
}

void SetupTab::edit_selected() {
    const QListWidgetItem* item = list_->currentItem();
    if (!item) {
        show_message(this, QMessageBox::Information, QStringLiteral("Select one"),
                     QStringLiteral("Please select an emulator to edit."));
        return;
    }
    emit editRequested(item->text(), item->data(Qt::UserRole).toString());
}

bool SetupTab::pause_load(double seconds) {
    auto clock = core::clock();
    const double until = clock->now() + seconds;
    while (true) {
        QApplication::processEvents();
        if (load_ended_) return false;
        const double left = until - clock->now();
        if (left <= 0) return true;
        clock->sleep(std::min(left, 0.02));
    }
}

void SetupTab::end_load() { load_ended_ = true; }

void SetupTab::load_emulators() {
    // The pauses run the window's events: a second press there would start a
    // load inside this one.
    if (loading_) return;
    loading_ = true;
    load_ended_ = false;
    btn_load_->setEnabled(false);
    struct Finish {
        SetupTab* tab;
        ~Finish() {
            tab->loading_ = false;
            tab->btn_load_->setEnabled(true);
        }
    } finish{this};
    try {
        std::unique_ptr<EmulatorFinder> finder = finder_factory_ ? finder_factory_() : nullptr;
        if (!finder) return;
        try {
            finder->connect();
        } catch (...) {
        }

        auto clock = core::clock();
        const double deadline = clock->now() + 10.0;
        long long previous = -1;
        std::vector<std::string> serials;
        while (clock->now() < deadline) {
            std::vector<std::string> listed;
            try {
                listed = finder->list_serials();
            } catch (...) {
            }
            serials.clear();
            for (const auto& s : listed)
                if (!s.empty() && char_count(s) < 40) serials.push_back(s);
            const auto count = static_cast<long long>(serials.size());
            if (count == previous && previous > 0) break;
            previous = count;
            // The window closed meanwhile: nothing more to find or show.
            if (!pause_load(0.4)) return;
        }

        if (serials.empty()) {
            show_message(this, QMessageBox::Critical, QStringLiteral("ADB / Emulators not found"),
                         QStringLiteral("No emulator has been found.\n"
                                        "Start LDPlayer or BlueStacks and enable ADB (see Support tab)."));
            return;
        }

        int added = 0;
        auto db = core::EMULATOR_DB();
        for (const auto& serial : serials) {
            // One step under the store's lock: another window or program adding
            // the same serial at this moment leaves one record.
            if (db->insert_unless(core::where("name", serial), core::new_emulator_record(serial))) ++added;
        }
        refresh_from_db();
        auto* toast = new Toast(this,
                                QStringLiteral("Loaded %1 emulator(s). New: %2").arg(serials.size()).arg(added),
                                1800);
        toast->show_at_parent_bottom_right();
    } catch (const std::exception& e) {
        // A store failure ends the load; rows inserted so far show at the next tick.
        load_failed(QString::fromStdString(e.what()));
    } catch (...) {
        load_failed(QStringLiteral("unknown error"));
    }
}

void SetupTab::load_failed(const QString& reason) { log_line(QStringLiteral("Load error: ") + reason); }

void SetupTab::log_line(const QString& text) {
    if (logger_) logger_->log(text);
    else append_log(format_log_line(QTime::currentTime(), text));
}

}  // namespace ui
