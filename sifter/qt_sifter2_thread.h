#pragma once
// TSifter2_thread: the job of one batch run. RUN creates it, starts it at the
// priority the window asks for, and it deletes itself when it ends.

#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>

namespace sifter {

class TForm_Sifter2;

class TSifter2_thread : public QThread {
    Q_OBJECT
public:
    // form: the window that started the run. The job may touch it only
    // through calls that run on the window's thread.
    explicit TSifter2_thread(TForm_Sifter2* form, QObject* parent = nullptr);

    // Asks the job to stop at its next check; does not wait. Safe from any
    // thread.
    void Terminate() { m_stopRequested.store(true); }
    bool Terminated() const { return m_stopRequested.load(); }

protected:
    // The work of the run, on the job's own thread: the snapshot of the
    // window's settings and list, then the batch pipeline over the list.
    virtual void Execute();
    TForm_Sifter2* Form() const { return m_form.data(); }

    // Runs fn on the window's thread and waits for it. Returns false, having
    // run nothing, when the window is gone.
    bool Synchronize(const std::function<void(TForm_Sifter2&)>& fn);

private:
    void run() final;

    QPointer<TForm_Sifter2> m_form;
    std::atomic<bool> m_stopRequested{false};
};

} // namespace sifter
