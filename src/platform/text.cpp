#include "platform/text.h"

namespace platform {

std::string windows_path_key(const std::string& path) {
    std::string text = lower_case(path);
    for (char& c : text)
        if (c == '/') c = '\\';
    std::string key = !text.empty() && text[0] == '\\' ? "\\" : "";
    bool first = true;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\\', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!first) key += '\\';
            key += part;
            first = false;
        }
        start = end + 1;
    }
    return key;
}

}  // namespace platform
