#include "core/process_start.h"

#include <filesystem>

#include "core/console.h"
#include "core/paths.h"
#include "core/qt_messages.h"
#include "core/run_state.h"
#include "core/store.h"

namespace core {

void process_start() {
    route_qt_messages_to_console();
    auto main_handle = EmulatorStore::open(STORE_FILE);
    auto second_handle = EmulatorStore::open(STORE_FILE);
    set_process_stores(main_handle, second_handle);
    const auto cwd = std::filesystem::current_path();
    say(cwd.string());
    set_ocr_program_from(cwd);
    stop_key.store(false);
}

}  // namespace core
