#pragma once

namespace core {

// Sets up the process-wide state before the window: routes Qt's messages
// through the console's writer, opens the store's two
// handles on "emulator.json" (creating it empty when missing), writes the
// working directory to standard output, fixes the OCR program's path and
// clears the stop flag. Throws when the store cannot be created or opened.
void process_start();

}  // namespace core
