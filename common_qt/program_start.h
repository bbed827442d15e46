// SPDX-License-Identifier: MIT
#pragma once
// What the two window programs do as they start: check for a display before
// Qt would abort without one, and close their window on the signals that end
// a session.

class QWidget;

namespace commonqt {

// True when DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM names somewhere for
// a window (an empty value counts as unset).
bool DisplayAvailable();

// SIGTERM and SIGINT (a session's end, Ctrl+C in a terminal) close a
// program's main window as its own close does, so that what the window
// saves on closing is saved.

// From now on, SIGTERM and SIGINT close window (checked five times a
// second on the window's thread). Call once, after the window is shown.
void CloseOnTerminationSignals(QWidget& window);

} // namespace commonqt
