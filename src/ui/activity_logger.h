#pragma once
// The window's log bus and the form of a log line.
#include <QObject>
#include <QString>
#include <QTime>

namespace ui {

class ActivityLogger : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Emits `line` with the text behind the current time; any thread may call
    // it (the window's receivers are reached through queued connections).
    void log(const QString& text);
signals:
    void line(const QString& text);
};

// "HH:MM:SS", two blanks, then the text unchanged.
QString format_log_line(const QTime& time, const QString& text);

}  // namespace ui
