#pragma once
// Qt writes its own messages (a warning about the runtime folder, the last
// words of a fatal error) straight to standard error, on whichever thread
// warns, the window's among them. Routed here, they go through the console's
// writer, in order with the program's own lines, and hold up no thread.
namespace core {

// From now on every Qt message is a line of the console's standard error, in
// the form Qt gives it (QT_MESSAGE_PATTERN). A fatal one gets a moment to be
// written before Qt ends the process.
void route_qt_messages_to_console();

}  // namespace core
