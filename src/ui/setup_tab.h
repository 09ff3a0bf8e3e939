#pragma once
// The "Setup" page: the stored emulators, "Load Emulators", the editor
// request, the log, and the start and stop requests.
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace ui {

class ActivityLogger;

// What "Load Emulators" asks of the ADB side: attach the devices, then list
// their serials. Neither may fail (errors answer an empty list).
class EmulatorFinder {
public:
    virtual ~EmulatorFinder() = default;
    virtual void connect() = 0;
    virtual std::vector<std::string> list_serials() = 0;
};
using FinderFactory = std::function<std::unique_ptr<EmulatorFinder>()>;

// A finder over the local ADB server (device::ADBHelper).
FinderFactory adb_finder_factory();

// One row of the list: the label shown and the serial of its record (empty
// when the record has no text `name`).
struct EmulatorRow {
    std::string label;
    std::string serial;
    bool operator==(const EmulatorRow&) const = default;
};

// The label of a record: `displayname` when it has that key, else `name`,
// else "Unknown"; a value that is no text shows as its JSON form.
std::string row_label(const core::Json& record);

// The rows for the store's records, sorted by label code point by code point
// (equal labels keep store order); the placeholder row for an empty store.
std::vector<EmulatorRow> rows_for_records(const std::vector<core::Json>& records);

inline constexpr const char* NO_EMULATORS_ROW = "No emulators loaded.";

class SetupTab : public QWidget {
    Q_OBJECT
public:
    explicit SetupTab(ActivityLogger* logger, QWidget* parent = nullptr);

    // Tests replace the ADB side.
    void set_finder_factory(FinderFactory factory) { finder_factory_ = std::move(factory); }

    QListWidget* list() const { return list_; }
    QPlainTextEdit* log() const { return log_; }
    QPushButton* btn_load() const { return btn_load_; }
    QPushButton* btn_edit() const { return btn_edit_; }
    QPushButton* btn_start() const { return btn_start_; }
    QPushButton* btn_stop() const { return btn_stop_; }
    QTimer* refresh_timer() const { return refresh_timer_; }

signals:
    void startRequested();
    void stopRequested();
    // The selected row's text and the serial of its record (empty for none).
    void editRequested(const QString& display_name, const QString& serial);

public slots:
    void append_log(const QString& text);
    // Brings the list in step with the store, reading it only when that needs
    // no wait; says in the log why it cannot, once for each new reason.
    void refresh_from_db();
    // Polls the ADB server for up to 10 s, then stores the new serials. One
    // load at a time; the window stays responsive between polls.
    void load_emulators();
    // Ends a load under way at its next pause, without storing or showing
    // anything (the window is closing).
    void end_load();
    bool loading() const { return loading_; }

private slots:
    void edit_selected();

private:
    // Logs "Load error: REASON" for a load that the store ended.
    void load_failed(const QString& reason);
    // Logs why the list could not be read, unless the last refresh failed so too.
    void refresh_failed(const QString& reason);
    // A line for the window's log, with the time.
    void log_line(const QString& text);

    ActivityLogger* logger_;
    QListWidget* list_;
    QPushButton* btn_load_;
    QPushButton* btn_edit_;
    QPlainTextEdit* log_;
    QPushButton* btn_start_;
    QPushButton* btn_stop_;
    QTimer* refresh_timer_;
    FinderFactory finder_factory_;
    bool loading_ = false;
    bool load_ended_ = false;
    QString last_refresh_error_;  // why the last refresh failed; empty after one that read

    // `seconds` of program time with the window's events running; false when
    // the load was ended meanwhile.
    bool pause_load(double seconds);
};

}  // namespace ui
