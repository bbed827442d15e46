// SPDX-License-Identifier: MIT
#include "common_qt/program_start.h"

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace commonqt {

namespace {

// The signal handler sets this flag and the timer reads it on the window's thread. Being atomic
// keeps the two sides from racing.
std::atomic<bool> g_closeRequested{false};

extern "C" void requestClose(int)
{
    g_closeRequested.store(true);
}

} // namespace

bool DisplayAvailable()
{
    // Any one non-empty variable is enough.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

void CloseOnTerminationSignals(QWidget& window)
{
    // Zero-initialised, so sa_flags is 0.
    struct sigaction action {};
    action.sa_handler = requestClose;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A signal handler may only set the flag; the window closes on its own
    // thread.
    auto* watch = new QTimer(&window);
    QObject::connect(watch, &QTimer::timeout, &window, [&window] {
        // exchange clears the flag, so each request closes the window once, and a later signal can
        // close it again.
        if (g_closeRequested.exchange(false))
            window.close();
    });
    // Every 200 ms, so five checks a second.
    watch->start(200);
}

} // namespace commonqt
