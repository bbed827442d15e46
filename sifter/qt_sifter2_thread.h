// SPDX-License-Identifier: MIT
#pragma once
// TSifter2_thread: the job of one batch run. RUN creates it, starts it at the
// priority the window asks for, and it deletes itself when it ends.

#include "common_qt/qt_job.h"
#include "sifter/batch_pipeline.h"

#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace sifter {

class TForm_Sifter2;

class TSifter2_thread : public commonqt::TJobThread {
    Q_OBJECT
public:
    // form: the window that started the run. The job may touch it only
    // through calls that run on the window's thread.
    explicit TSifter2_thread(TForm_Sifter2* form, QObject* parent = nullptr);

    // While held, no new file starts; files under way go on. A stop
    // request releases the hold. Safe from any thread.
    void Hold(bool held);
    // Blocks while held and no stop is asked for.
    void WaitWhileHeld();
    // Asks the job to stop and the tools at work to end now rather than
    // after their step (the window is closing).
    void EndTools();
    bool EndToolsRequested() const { return m_endTools.load(); }

signals:
    // Progress of the run, emitted on the job's thread without waiting for
    // the window; connect them queued.
    void stepStarted(const sifter::BatchStepStart& start);
    void fileDone(const sifter::BatchFileReport& report);

protected:
    // The work of the run, on the job's own thread: the snapshot of the
    // window's settings and list, then the batch pipeline over the list.
    void Execute() override;
    TForm_Sifter2* Form() const { return m_form.data(); }
    void OnTerminate() override;

    // Runs fn on the window's thread and waits for it. Returns false, having
    // run nothing, when the window is gone.
    bool Synchronize(const std::function<void(TForm_Sifter2&)>& fn);

private:
    QPointer<TForm_Sifter2> m_form;
    std::mutex m_holdMutex;
    std::condition_variable m_holdChanged;
    bool m_held = false;
    std::atomic<bool> m_endTools{false};
};

} // namespace sifter
