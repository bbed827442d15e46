#pragma once
// The base of every background job: one worker thread per run, steps that
// run on the GUI thread while the worker waits, and a stop flag.

#include "common/image/nkdib.h"

#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class QDialog;

namespace mosk {

class TForm1;

class TJob : public QThread {
    Q_OBJECT
public:
    explicit TJob(TForm1* mainWindow);

    // Asks the job to stop; the work sees it through Terminated().
    void Terminate() { m_stop.store(true); }
    bool Terminated() const { return m_stop.load(); }

    // Runs fn on the GUI thread and returns when it is done.
    void Synchronize(const std::function<void()>& fn);

    TForm1* mainWindow() const { return m_form; }

    // Milliseconds of a steady clock, for benchmark timing.
    static std::uint32_t timeGetTime();

protected:
    // The job's work; a failure thrown from here ends the job silently.
    virtual void Execute() = 0;

    // Shows the job's option dialog on the GUI thread; true for OK.
    bool showDialog(QDialog* dialog);

    // What a job takes from the active document at its start.
    struct Source {
        common::TNkDIB image;
        std::string baseName;   // the document's base name + the job's suffix
        std::string extension;
    };
    // A copy of the active document's image and its names, taken on the
    // GUI thread; false when no document is active any more.
    bool fetchSource(char suffix, Source& source);

private:
    void run() final;

    TForm1* m_form;
    std::atomic<bool> m_stop{false};
};

// Progress callbacks handed to the engine and the resamplers. Each kind of
// job has one slot: the job that reports and the last value shown.
void beginQuantProgress(TJob* job);
void beginResizeProgress(TJob* job);
void endQuantProgress(TJob* job);
void endResizeProgress(TJob* job);
// Per mille 0..1000; returns -1 when a stop was asked for, else 0.
std::int32_t QuantProgress(std::int32_t value);
// Percent 0..100; returns -1 when a stop was asked for, else 0.
std::int32_t ResizeProgress(std::int32_t percent);

} // namespace mosk
