#include "device_model.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace sim {
namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string to_crlf(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 64);
    for (char c : bytes) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

}  // namespace

std::vector<std::string> split_command(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else if (c == '\'') {
            in_word = true;
            const size_t close = line.find('\'', i + 1);
            const size_t end = close == std::string::npos ? line.size() : close;
            word += line.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            in_word = true;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && std::string("\"\\$`").find(line[i + 1]) != std::string::npos)
                    ++i;
                word.push_back(line[i]);
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            in_word = true;
            word.push_back(line[++i]);
        } else {
            in_word = true;
            word.push_back(c);
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

DeviceModel::DeviceModel(DeviceState initial, std::unique_ptr<Scene> scene, std::string trace_path,
                         std::string state_path)
    : state_(std::move(initial)),
      scene_(scene ? std::move(scene) : std::make_unique<StaticScene>()),
      trace_path_(std::move(trace_path)),
      state_path_(std::move(state_path)) {
    std::lock_guard lock(mutex_);
    refresh_locked();
}

DeviceState DeviceModel::state() {
    std::lock_guard lock(mutex_);
    refresh_locked();
    return state_;
}

void DeviceModel::refresh_locked() {
    if (state_path_.empty()) return;
    std::string text = read_text(state_path_);
    if (text == state_text_) return;
    state_text_ = text;
    for (const auto& [key, value] : parse_state_text(text))
        if (!state_.set(key, value)) std::cerr << "simdevice: state file: cannot use " << key << "=" << value << "\n";
}

// Display changes survive a restart of the device, as Android's do: they go
// into the state file when there is one.
void DeviceModel::persist_locked(const std::string& key, const std::string& value) {
    if (state_path_.empty()) return;
    auto values = parse_state_text(read_text(state_path_));
    values[key] = value;
    std::string text;
    for (const auto& [k, v] : values) text += k + "=" + v + "\n";
    const std::string tmp = state_path_ + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, state_path_, ec);
    if (!ec) state_text_ = text;
}

void DeviceModel::trace_locked(const std::string& line) {
    if (trace_path_.empty()) return;
    std::ofstream out(trace_path_, std::ios::binary | std::ios::app);
    out << one_line(line) << "\n";
}

std::optional<Reply> DeviceModel::open(const std::string& service) {
    bool shell = false;
    std::string command;
    if (service.rfind("shell:", 0) == 0) {
        shell = true;
        command = service.substr(6);
    } else if (service.rfind("exec:", 0) == 0) {
        command = service.substr(5);
    } else {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    refresh_locked();
    Reply reply;
    reply.bytes = run_locked(command, split_command(command));
    if (shell && state_.crlf) reply.bytes = to_crlf(reply.bytes);
    if (state_.fault_match.empty() || command.find(state_.fault_match) != std::string::npos) {
        reply.slow_ms = state_.slow_ms;
        reply.hang = state_.hang;
        reply.drop_after = state_.drop_after;
    }
    return reply;
}

std::string DeviceModel::run_locked(const std::string& raw, const std::vector<std::string>& w) {
    if (w.empty()) return "";
    const auto is = [&](std::initializer_list<const char*> words) {
        if (w.size() != words.size()) return false;
        size_t i = 0;
        for (const char* word : words)
            if (w[i++] != word) return false;
        return true;
    };

    if (w[0] == "wm" && w.size() >= 2 && (w[1] == "size" || w[1] == "density")) {
        const bool size = w[1] == "size";
        if (w.size() == 2) {
            if (size)
                return "Physical size: " + state_.physical.text() + "\n" +
                       (state_.override_size ? "Override size: " + state_.override_size->text() + "\n" : "");
            return "Physical density: " + std::to_string(state_.density) + "\n" +
                   (state_.override_density ? "Override density: " + std::to_string(*state_.override_density) + "\n"
                                            : "");
        }
        const std::string key = size ? "override-size" : "override-density";
        const std::string value = w[2] == "reset" ? "none" : w[2];
        if (w.size() != 3 || !state_.set(key, value))
            return "Error: bad argument " + (w.size() > 2 ? w[2] : std::string()) + "\n";
        trace_locked(raw);
        persist_locked(key, value);
        return "";
    }
    if (is({"getprop", "sys.boot_completed"})) return state_.boot_completed + "\n";
    if (w[0] == "getprop") return "\n";
    if (is({"cat", "/proc/sys/kernel/random/boot_id"})) return state_.boot_id + "\n";
    if (is({"dumpsys", "activity", "activities"})) {
        const std::string record = "ActivityRecord{5e1c2a3 u0 " + state_.package + "/" + state_.activity + " t42}";
        return "ACTIVITY MANAGER ACTIVITIES (dumpsys activity activities)\n"
               "Display #0 (activities from top to bottom):\n"
               "  * Task{4c1d7e0 #42 type=standard A=10123:" + state_.package + " U=0 visible=true}\n"
               "    mResumedActivity: " + record + "\n"
               "  mFocusedApp=" + record + "\n"
               "  topResumedActivity=" + record + "\n";
    }
    if ((w[0] == "screencap" || w[0] == "/system/bin/screencap") && w.size() == 2 && w[1] == "-p")
        return scene_->screenshot_png(state_);
    if (w[0] == "input") {
        trace_locked(raw);
        scene_->on_input(std::vector<std::string>(w.begin() + 1, w.end()));
        return "";
    }
    if (w[0] == "echo") {
        std::string out;
        for (size_t i = 1; i < w.size(); ++i) out += (i > 1 ? " " : "") + w[i];
        return out + "\n";
    }
    return "/system/bin/sh: " + w[0] + ": not found\n";
}

}  // namespace sim
