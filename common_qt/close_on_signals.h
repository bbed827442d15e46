// SPDX-License-Identifier: MIT
#pragma once
// SIGTERM and SIGINT (a session's end, Ctrl+C in a terminal) close a
// program's main window as its own close does, so that what the window
// saves on closing is saved.

class QWidget;

namespace commonqt {

// From now on, SIGTERM and SIGINT close window (checked five times a
// second on the window's thread). Call once, after the window is shown.
void CloseOnTerminationSignals(QWidget& window);

} // namespace commonqt
