#include "core/qt_messages.h"

#include <QString>
#include <QtGlobal>

#include "core/console.h"

namespace core {

namespace {

constexpr double kLastWordsSeconds = 2.0;

void to_console(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    say_error(qFormatLogMessage(type, context, message).toStdString());
    if (type == QtFatalMsg) flush_console(kLastWordsSeconds);
}

}  // namespace

void route_qt_messages_to_console() { qInstallMessageHandler(to_console); }

}  // namespace core
