// SPDX-License-Identifier: MIT
#pragma once
// The base of MOSK's background jobs: the common job thread serving the main
// window through its host interface, the job's option dialog, the source
// document, each operation's own progress, and the message on a failure.

#include "common/image/nkdib.h"
#include "common_qt/qt_job.h"
#include "ops/requests.h"

#include <cstdint>
#include <string>
#include <vector>

class QDialog;

namespace mosk {

class MoskHost;

// What an operation's progress values count.
enum class JobProgressUnit { PerMille, Percent };

class TJob : public commonqt::TJobThread {
    Q_OBJECT
public:
    // host: the main window; window: the same object as a QObject, whose
    // end drops the job's calls to the GUI thread.
    TJob(MoskHost& host, QObject* window);

    MoskHost& host() const { return m_host; }

protected:
    // The operation's name in messages, e.g. "Quantize".
    virtual std::string operationName() const = 0;

    // Shows the job's option dialog on the GUI thread; true for OK.
    bool showDialog(QDialog* dialog);

    // What a job takes from the active document at its start.
    struct Source {
        common::TNkDIB image;
        std::vector<std::uint8_t> alpha;  // one value a pixel, empty when opaque
        std::string history;    // where the document came from (its history)
        std::string baseName;   // the document's base name + the job's suffix
        std::string extension;
    };
    // A copy of the active document's image and its names, taken on the
    // GUI thread; false when no document is active any more.
    bool fetchSource(char suffix, Source& source);

    // Progress of one operation run by this job: a risen value is shown in
    // the main window (per mille and percent) and a stop asked of the job is
    // answered. Each call makes its own; it lives with the job.
    ops::Progress jobProgress(JobProgressUnit unit);

    // Tells the user that the operation failed and why ("<operation>:
    // <reason>"); says nothing when the job was told to stop.
    void failed(const std::string& reason);

private:
    void OnFailure(const std::string& reason) override { failed(reason); }

    MoskHost& m_host;
};

} // namespace mosk
