// SPDX-License-Identifier: MIT
#pragma once
// The base of every background job of the two programs: one worker thread
// per run, calls that run on the thread of a guarded object while the worker
// waits, and a stop flag.

#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace commonqt {

class TJobThread : public QThread {
    Q_OBJECT
public:
    // guard: the object the job serves (a window, or the application when
    // null). Calls to its thread are dropped once it is gone.
    explicit TJobThread(QObject* guard, QObject* parent = nullptr);

    // Asks the job to stop; the work sees it through Terminated(). Does not
    // wait. Safe from any thread.
    void Terminate();
    bool Terminated() const { return m_stop.load(); }

    // Runs fn on the guarded object's thread and returns when it is done.
    // Returns false, having run nothing, when the object is gone (also when
    // it goes before the call is delivered).
    bool Synchronize(const std::function<void()>& fn);

    // Milliseconds of a steady clock, for benchmark timing.
    static std::uint32_t timeGetTime();

protected:
    // The job's work on its own thread. An exception thrown from here ends
    // the job and is handed to OnFailure with its reason.
    virtual void Execute() = 0;
    // Called on the job's thread when Execute threw; the default says nothing.
    virtual void OnFailure(const std::string& reason) { (void)reason; }
    // Called by Terminate() on the caller's thread after the flag is set, for
    // jobs that must also interrupt a blocking call.
    virtual void OnTerminate() {}

private:
    void run() final;

    QPointer<QObject> m_guard;
    bool m_guarded;
    std::atomic<bool> m_stop{false};
};

} // namespace commonqt
