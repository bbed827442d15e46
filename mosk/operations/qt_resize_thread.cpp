// SPDX-License-Identifier: MIT
#include "mosk/operations/qt_resize_thread.h"

#include "mosk/documents/document_caption.h"
#include "mosk/documents/mosk_host.h"
#include "mosk/documents/qt_image_document.h"
#include "ops/interpolate.h"
#include "ops/resize_pipeline.h"
#include "mosk/operations/qt_resize_dialog.h"

namespace mosk {

// Runs as the job's body. Every touch of the dialog, the host's documents and its prompts goes
// through Synchronize. It reads the active document's size, shows the dialog, copies the options
// and refuses oversized targets. Then it enters the busy state, fetches the source and resamples a
// full-colour copy with its alpha. Finally it optionally reports the time and adds the result as a
// new document.
void TLmResizeThread::Execute()
{
    MoskHost& main = host();
    ResizeDialog* dialog = main.resizeDialog();
    bool haveDocument = false;
    Synchronize([&] {
        if (ImageDocument* document = main.activeDocument()) {
            dialog->setSourceSize(document->image().width(), document->image().height());
            haveDocument = true;
        }
    });
    // With no active document the dialog is never shown, and nothing further happens.
    if (!haveDocument || !showDialog(dialog))
        return;
    ops::ResizeOptions options;
    bool benchmark = false;
    Synchronize([&] {
        options = dialog->options();
        benchmark = dialog->benchmark();
    });
    // A size past what an image may hold is refused before any work.
    const std::int64_t pixels = std::int64_t(options.resize.targetWidth) * options.resize.targetHeight;
    if (pixels > common::TNkDIB::kMaxPixels)
        return failed("the new size " + std::to_string(options.resize.targetWidth) + " x " +
                      std::to_string(options.resize.targetHeight) + " has more pixels than an image may hold (" +
                      std::to_string(common::TNkDIB::kMaxPixels) + ")");
    Synchronize([&] { main.EnterBusyState(); });

    Source source;
    // When fetchSource fails, the job ends here with no new document.
    if (!fetchSource('r', source))
        return;
    const ops::Picture picture{source.image.toFullColor(), std::move(source.alpha)};
    std::uint32_t start = 0;
    // timeGetTime counts milliseconds. The unsigned subtraction below still gives the right span
    // if the counter wraps once during the run.
    if (benchmark)
        start = timeGetTime();

    std::optional<ops::Picture> result =
        ops::ResizeDocumentPicture(picture, options, jobProgress(JobProgressUnit::Percent), &main.interpolate());
    if (!result)
        return failed("the engine gave no result");
    if (benchmark) {
        const std::uint32_t elapsed = timeGetTime() - start;
        Synchronize([&] {
            main.prompts().notify(std::to_string(elapsed) + " ms");
        });
    }
    // For example, this appends ", resized to 800 x 600 (" followed by the method name and ")" to
    // the source's history.
    std::string history = source.history + ", resized to " + std::to_string(options.resize.targetWidth) + " x " +
                          std::to_string(options.resize.targetHeight) + " (" +
                          ops::resampleMethodName(options.resize.method) + ")";
    // The turn is recorded only when rotation was checked and the angle is nonzero. %g prints 12.5
    // as "12.5" and 90 as "90".
    if (options.rotate && options.angle != 0) {
        char angle[32];
        std::snprintf(angle, sizeof angle, "%g", double(options.angle));
        history += std::string(", turned ") + angle + " degrees " + (options.right ? "right" : "left");
    }
    Synchronize([&] {
        // The result becomes a new document, and its history is set in the same synchronized step.
        ImageDocument* made = main.AddDocument(result->image, source.baseName, source.extension, kLabelFromHere, -1,
                                               std::move(result->alpha));
        main.SetDocumentHistory(made, history);
    });
}

} // namespace mosk
