// SPDX-License-Identifier: MIT
#include "common_qt/qt_job.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <exception>
#include <new>

namespace commonqt {

// m_guarded records whether a guard was given. A guard that is later destroyed then makes
// Synchronize fail instead of falling back to the application.
TJobThread::TJobThread(QObject* guard, QObject* parent) : QThread(parent), m_guard(guard), m_guarded(guard != nullptr)
{
}

void TJobThread::Terminate()
{
    m_stop.store(true);
    OnTerminate();
}

bool TJobThread::Synchronize(const std::function<void()>& fn)
{
    QObject* target = m_guarded ? m_guard.data() : QCoreApplication::instance();
    if (target == nullptr)
        return false;
    // This pointer turns null if the target is destroyed between queuing the call and delivering
    // it.
    const QPointer<QObject> alive = target;
    bool ran = false;
    const auto call = [&] {
        if (alive) {
            fn();
            ran = true;
        }
    };
    // A blocking queued call to the thread that is itself waiting would deadlock, so fn runs
    // directly here.
    if (QThread::currentThread() == target->thread())
        call();
    else
        // An object destroyed before the call is delivered drops the call and
        // releases the wait.
        QMetaObject::invokeMethod(target, call, Qt::BlockingQueuedConnection);
    return ran;
}

std::uint32_t TJobThread::timeGetTime()
{
    using namespace std::chrono;
    // The count is cut to 32 bits and wraps about every 49.7 days. The difference of two readings
    // stays right, modulo 2^32, for shorter spans.
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TJobThread::run()
{
    std::string reason;
    try {
        Execute();
        // A normal end returns here and never reaches OnFailure.
        return;
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "an unknown error";
    }
    // An exception from OnFailure itself is swallowed, so nothing escapes run().
    try {
        OnFailure(reason);
    } catch (...) {
        // Nothing more can be told.
    }
}

} // namespace commonqt
