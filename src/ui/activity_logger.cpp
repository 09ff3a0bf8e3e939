#include "ui/activity_logger.h"

namespace ui {

QString format_log_line(const QTime& time, const QString& text) {
    return time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text;
}

void ActivityLogger::log(const QString& text) { emit line(format_log_line(QTime::currentTime(), text)); }

}  // namespace ui
