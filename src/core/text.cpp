#include "core/text.h"

#include <QString>

namespace core {

std::string utf8_text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

}  // namespace core
