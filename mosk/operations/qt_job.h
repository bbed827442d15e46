#pragma once
// The base of MOSK's background jobs: the common job thread serving the main
// window through its host interface, the job's option dialog, the source
// document, and the progress slots of the engine callbacks.

#include "common/image/nkdib.h"
#include "common_qt/qt_job.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class QDialog;

namespace mosk {

class MoskHost;

class TJob : public commonqt::TJobThread {
    Q_OBJECT
public:
    // host: the main window; window: the same object as a QObject, whose
    // end drops the job's calls to the GUI thread.
    TJob(MoskHost& host, QObject* window);

    MoskHost& host() const { return m_host; }

protected:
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
    MoskHost& m_host;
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
