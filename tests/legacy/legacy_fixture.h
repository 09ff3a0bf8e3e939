#pragma once
// What the Tk window tests share: a store in a temporary working folder, a
// virtual clock, an interpreter with Tk, and a closer for message boxes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json_text.h"
#include "legacy/tk_interp.h"
#include "support/testsupport.h"

namespace legacytest {

// A message box that the closer answered.
struct Box {
    std::string title;
    std::string message;
};

// Runs on the Tk thread from a timer: answers every message box with OK and
// keeps what it showed.
class BoxCloser {
public:
    explicit BoxCloser(legacy::TkInterp& tk);
    ~BoxCloser();
    const std::vector<Box>& boxes() const { return boxes_; }

private:
    static void tick(void* data);
    legacy::TkInterp& tk_;
    void* timer_ = nullptr;
    std::vector<Box> boxes_;
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The store file's whole text.
    void write_store(const std::string& text);
    std::string store_text();
    core::Json store();
    // Records for the table, given as JSON text of an array.
    void write_records(const std::string& array_text);

    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
    std::unique_ptr<core::ScopedClock> clock_;
};

class TkTest : public StoreTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Handles events for about `seconds` of real time.
    void pump(double seconds);
    bool pump_until(const std::function<bool()>& done, double seconds = 5);
    std::string call(const legacy::Words& words) { return tk_->call(words); }
    // The rows of a listbox.
    std::vector<std::string> rows(const std::string& listbox);
    // A Tcl list as its elements.
    std::vector<std::string> elements(const std::string& list);

    std::shared_ptr<legacy::TkInterp> tk_;
    std::unique_ptr<BoxCloser> boxes_;
};

}  // namespace legacytest
