/*
 * Gives each window test a store file in a temporary working folder, fresh run state, a virtual
 * clock and then a Tk interpreter. A timer that re-arms itself answers message boxes while events
 * are handled, so a test can click a button that opens one and read its text afterwards. Teardown
 * drops the box closer before the interpreter that it refers to.
 */
#include "legacy_fixture.h"

#include <tcl.h>

#include "core/run_state.h"
#include "core/store.h"

namespace legacytest {

BoxCloser::BoxCloser(legacy::TkInterp& tk) : tk_(tk) {
    timer_ = Tcl_CreateTimerHandler(20, &BoxCloser::tick, this);
}

// The pending timer holds a bare pointer to this object, so it is cancelled before the object
// goes.
BoxCloser::~BoxCloser() {
    if (timer_) Tcl_DeleteTimerHandler(static_cast<Tcl_TimerToken>(timer_));
}

void BoxCloser::tick(void* data) {
    auto* self = static_cast<BoxCloser*>(data);
    const std::string box = ".__tk__messagebox";
    if (self->tk_.exists(box)) {
        Box b;
        self->tk_.try_call({"wm", "title", box}, &b.title);
        self->tk_.try_call({box + ".msg", "cget", "-text"}, &b.message);
        self->boxes_.push_back(b);
        // Title and text are read first, since OK takes the box down.
        self->tk_.try_call({box + ".ok", "invoke"});
    }
    // A Tcl timer fires once, so each tick arms the next, box or no box.
    self->timer_ = Tcl_CreateTimerHandler(20, &BoxCloser::tick, self);
}

void StoreTest::SetUp() {
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.path());
    core::reset_run_state_for_tests();
    core::set_process_stores(core::EmulatorStore::open(core::STORE_FILE),
                             core::EmulatorStore::open(core::STORE_FILE));
    // Load's 10 s deadline and its waits cost no real time, and their
    // lengths are exact however busy the machine is.
    clock_ = std::make_unique<core::ScopedClock>(std::make_shared<testsupport::VirtualClock>());
}

void StoreTest::TearDown() {
    core::reset_run_state_for_tests();
    clock_.reset();
    cwd_.reset();
}

void StoreTest::write_store(const std::string& text) { testsupport::write_file(dir_ / "emulator.json", text); }

std::string StoreTest::store_text() { return testsupport::read_file(dir_ / "emulator.json"); }

core::Json StoreTest::store() { return core::parse_json_text(store_text()); }

void StoreTest::write_records(const std::string& array_text) {
    const core::Json records = core::Json::parse(array_text);
    core::Json table = core::Json::object();
    // Ids count from 1 in array order: [a, b] is stored as {"1": a, "2": b}.
    int id = 1;
    for (const auto& r : records) table[std::to_string(id++)] = r;
    core::Json root = core::Json::object();
    root["_default"] = table;
    write_store(core::dump_json_text(root));
}

void TkTest::SetUp() {
    StoreTest::SetUp();
    tk_ = legacy::TkInterp::create();
    boxes_ = std::make_unique<BoxCloser>(*tk_);
}

void TkTest::TearDown() {
    boxes_.reset();
    tk_.reset();
    StoreTest::TearDown();
}

void TkTest::pump(double seconds) {
    tk_->pump_until([] { return false; }, seconds);
}

bool TkTest::pump_until(const std::function<bool()>& done, double seconds) { return tk_->pump_until(done, seconds); }

std::vector<std::string> TkTest::elements(const std::string& list) {
    std::vector<std::string> out;
    const int n = std::stoi(tk_->call({"llength", list}));
    // Tcl splits the list itself, so elements with spaces or braces come back whole.
    for (int i = 0; i < n; ++i) out.push_back(tk_->call({"lindex", list, std::to_string(i)}));
    return out;
}

std::vector<std::string> TkTest::rows(const std::string& listbox) {
    return elements(tk_->call({listbox, "get", "0", "end"}));
}

}  // namespace legacytest
