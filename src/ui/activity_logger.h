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
signals:
    void line(const QString& text);
};

// "HH:MM:SS", two blanks, then the text unchanged.
QString format_log_line(const QTime& time, const QString& text);

}  // namespace ui
