// SPDX-License-Identifier: MIT
#include "mosk/operations/qt_job.h"

#include "mosk/documents/mosk_host.h"
#include "mosk/documents/qt_image_document.h"

#include <QDialog>

#include <cstdint>

namespace mosk {

// Only a reference to the host is kept, so the host must outlive the job.
TJob::TJob(MoskHost& host, QObject* window) : commonqt::TJobThread(window), m_host(host)
{
}

bool TJob::showDialog(QDialog* dialog)
{
    // Stays 2 when Synchronize does not run the call, for instance once the window is gone, so a
    // dialog that never ran counts as Cancel.
    int result = 2;  // cancel unless the dialog says otherwise
    Synchronize([&] { result = dialog->exec() == QDialog::Accepted ? 1 : 2; });
    return result == 1;
}

bool TJob::fetchSource(char suffix, Source& source)
{
    bool fetched = false;
    // All fields are read in one GUI-thread call, so the image, alpha and names come from the same
    // document even if the active document changes later.
    Synchronize([&] {
        ImageDocument* document = m_host.activeDocument();
        if (document == nullptr)
            return;
        source.image = document->image();
        source.alpha = document->alpha();
        source.history = document->history();
        // The suffix is appended to the base name, e.g. "photo" with 'q' gives "photoq".
        source.baseName = document->baseName() + suffix;
        source.extension = document->extension();
        fetched = true;
    });
    return fetched;
}

ops::Progress TJob::jobProgress(JobProgressUnit unit)
{
    // Quantizing reports per mille and is shown in steps of 5; resampling
    // reports percent and is shown at each new percent.
    return [this, unit, shown = std::int32_t(0)](int value) mutable {
        const bool perMille = unit == JobProgressUnit::PerMille;
        // Per mille: with shown at 0, a value of 4 is skipped and 5 is shown; the next one shown
        // is 10 or more. Percent: every rise of at least 1 is shown.
        if (perMille ? value >= shown + 5 : value > shown) {
            shown = value;
            MoskHost& main = m_host;
            const int permille = perMille ? value : value * 10;
            // Per mille 437 gives percent 43 by integer division; in percent mode, 37 gives per
            // mille 370.
            const int percent = perMille ? value * 100 / 1000 : value;
            Synchronize([&main, permille, percent] { main.ShowJobProgress(permille, percent); });
        }
        // Returned on every call, shown or not, so the operation learns of a stop at its next
        // report.
        return Terminated();
    };
}

void TJob::failed(const std::string& reason)
{
    // Once the job was told to stop, a failure shows no message.
    if (Terminated())
        return;
    const std::string text = operationName() + ": " + reason;
    MoskHost& main = m_host;
    Synchronize([&main, &text] { main.prompts().messageBox("Pavona", text, common::PromptButtons::Ok); });
}

} // namespace mosk
