#include "scenario_scene.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "imagegen.h"

namespace sim {
namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw std::runtime_error("scenario: " + where + ": " + what);
}

cv::Point point_of(const json& value, const std::string& where) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number_integer() || !value[1].is_number_integer())
        fail(where, "expected [x, y]");
    return {value[0].get<int>(), value[1].get<int>()};
}

std::optional<std::string> goto_of(const json& target, const std::string& where) {
    if (!target.contains("goto")) return std::nullopt;
    if (!target["goto"].is_string()) fail(where, "\"goto\" must be a screen name");
    return target["goto"].get<std::string>();
}

ScenarioTarget picture_of(const json& item, const std::string& where) {
    if (!item.is_object() || !item.contains("image") || !item["image"].is_string())
        fail(where, "a shown picture needs \"image\"");
    ScenarioTarget t;
    t.image = item["image"].get<std::string>();
    t.at = point_of(item.value("at", json::array()), where + " " + t.image);
    t.scale = item.value("scale", 1.0);
    if (!(t.scale > 0)) fail(where, "scale must be above 0");
    t.go = goto_of(item, where);
    return t;
}

ScenarioTarget point_target(const json& item, const std::string& where) {
    if (!item.is_object()) fail(where, "a point must be an object");
    ScenarioTarget t;
    if (item.contains("box")) {
        const auto& b = item["box"];
        if (!b.is_array() || b.size() != 4) fail(where, "expected \"box\": [x, y, width, height]");
        t.box = cv::Rect(b[0].get<int>(), b[1].get<int>(), b[2].get<int>(), b[3].get<int>());
    } else {
        t.at = point_of(item.value("at", json::array()), where);
    }
    t.go = goto_of(item, where);
    return t;
}

int number(const std::string& word) {
    try {
        size_t used = 0;
        const int v = std::stoi(word, &used);
        return used == word.size() ? v : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

Scenario Scenario::parse(const std::string& json_text) {
    json doc;
    try {
        doc = json::parse(json_text);
    } catch (const json::exception& e) {
        fail("file", e.what());
    }
    if (!doc.is_object() || !doc.contains("screens") || !doc["screens"].is_object())
        fail("file", "needs an object \"screens\"");
    const std::string marches = doc.value("marches", std::string("1/5"));
    const std::string stamina = doc.value("stamina", std::string("50/100"));
    const json& defs = doc["screens"];

    Scenario scenario;
    scenario.start = doc.value("start", std::string());
    // Screens are built in an order where every "like" comes first.
    std::set<std::string> building;
    std::function<const ScenarioScreen&(const std::string&)> build = [&](const std::string& name) -> const ScenarioScreen& {
        if (const auto it = scenario.screens.find(name); it != scenario.screens.end()) return it->second;
        if (!defs.contains(name)) fail("screen " + name, "is not defined");
        if (!building.insert(name).second) fail("screen " + name, "is \"like\" itself");
        const json& def = defs[name];
        if (!def.is_object()) fail("screen " + name, "must be an object");
        ScenarioScreen s;
        s.marches = marches;
        s.stamina = stamina;
        if (def.contains("like")) s = build(def["like"].get<std::string>());
        s.seed = def.value("seed", s.seed);
        s.marches = def.value("marches", s.marches);
        s.stamina = def.value("stamina", s.stamina);
        for (const auto& hidden : def.value("hide", json::array()))
            std::erase_if(s.show, [&](const ScenarioTarget& t) { return t.image == hidden.get<std::string>(); });
        for (const auto& item : def.value("show", json::array())) {
            auto t = picture_of(item, "screen " + name);
            std::erase_if(s.show, [&](const ScenarioTarget& old) { return old.image == t.image; });
            s.show.push_back(std::move(t));
        }
        std::vector<ScenarioTarget> points;
        for (const auto& item : def.value("points", json::array()))
            points.push_back(point_target(item, "screen " + name));
        points.insert(points.end(), s.points.begin(), s.points.end());
        s.points = std::move(points);
        if (def.contains("swipe")) s.swipe = def["swipe"].get<std::string>();
        building.erase(name);
        return scenario.screens.emplace(name, std::move(s)).first->second;
    };
    try {
        for (const auto& [name, def] : defs.items()) build(name);
    } catch (const json::exception& e) {
        fail("screens", e.what());
    }

    if (!scenario.screens.count(scenario.start)) fail("start", "names no screen: \"" + scenario.start + "\"");
    for (const auto& [name, s] : scenario.screens) {
        const auto check = [&](const std::optional<std::string>& go) {
            if (go && *go != "exit" && !scenario.screens.count(*go))
                fail("screen " + name, "goes to an unknown screen \"" + *go + "\"");
        };
        for (const auto& t : s.show) check(t.go);
        for (const auto& t : s.points) check(t.go);
        check(s.swipe);
    }
    return scenario;
}

Scenario Scenario::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("scenario: cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

ScenarioScene::ScenarioScene(Scenario scenario, TraceFn trace, ExitFn on_exit)
    : scenario_(std::move(scenario)), trace_(std::move(trace)), on_exit_(std::move(on_exit)) {
    current_ = scenario_.start;
}

std::string ScenarioScene::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

const ScenarioScene::Composed& ScenarioScene::composed_locked(const std::string& name) {
    if (const auto it = cache_.find(name); it != cache_.end()) return it->second;
    const ScenarioScreen& s = scenario_.screens.at(name);
    std::vector<imagegen::Placement> placements;
    for (const auto& t : s.show) placements.push_back({t.image, t.scale, t.at});
    const auto screen = imagegen::compose(s.seed, placements, s.marches, s.stamina);
    Composed c;
    c.png = imagegen::encode_png(screen.image);
    for (const auto& p : screen.shown) c.shown.emplace_back(p.name, p.rect);
    return cache_.emplace(name, std::move(c)).first->second;
}

std::optional<cv::Rect> ScenarioScene::box(const std::string& screen, const std::string& image) {
    std::lock_guard lock(mutex_);
    for (const auto& [name, rect] : composed_locked(screen).shown)
        if (name == image) return rect;
    return std::nullopt;
}

std::string ScenarioScene::screenshot_png(const DeviceState&) {
    std::lock_guard lock(mutex_);
    return composed_locked(current_).png;
}

void ScenarioScene::go_locked(const std::optional<std::string>& target) {
    if (!target || *target == current_) return;
    if (*target == "exit") {
        if (trace_) trace_("exit");
        if (on_exit_) on_exit_();
        return;
    }
    current_ = *target;
    if (trace_) trace_("screen " + current_);
}

void ScenarioScene::on_input(const std::vector<std::string>& words) {
    std::lock_guard lock(mutex_);
    const ScenarioScreen& s = scenario_.screens.at(current_);
    if (!words.empty() && words[0] == "swipe") {
        go_locked(s.swipe);
        return;
    }
    if (words.size() != 3 || words[0] != "tap") return;
    const cv::Point p(number(words[1]), number(words[2]));
    const auto& shown = composed_locked(current_).shown;
    for (size_t i = shown.size(); i-- > 0;) {
        const cv::Rect& r = shown[i].second;
        if (r.contains(p)) {
            go_locked(s.show[i].go);
            return;
        }
    }
    for (const auto& t : s.points) {
        if (t.box ? t.box->contains(p) : t.at == p) {
            go_locked(t.go);
            return;
        }
    }
}

}  // namespace sim
