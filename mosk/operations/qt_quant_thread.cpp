// SPDX-License-Identifier: MIT
#include "mosk/operations/qt_quant_thread.h"

#include "common/platform/thread_priority.h"
#include "mosk/documents/document_caption.h"
#include "mosk/documents/mosk_host.h"
#include "ops/quantize.h"
#include "mosk/operations/qt_quantize_dialog.h"

namespace mosk {

// Follows the gray-scale job's flow, but reports progress per mille and can time the run.
void TQuantThread::Execute()
{
    MoskHost& main = host();
    if (!showDialog(main.quantizeDialog()))
        return;
    Synchronize([&] { main.EnterBusyState(); });

    ops::QuantizeRequest request;
    int priority = 3;
    bool benchmark = false;
    Synchronize([&] {
        request = main.quantizeDialog()->request();
        priority = main.quantizeDialog()->priority();
        benchmark = main.quantizeDialog()->benchmark();
    });
    // timeGetTime counts milliseconds. The start is taken before the priority change and the
    // source fetch, so the reported time includes copying the image.
    std::uint32_t start = 0;
    if (benchmark)
        start = timeGetTime();
    common::setCurrentThreadPriority(common::priorityFromIndex(priority));

    Source source;
    if (!fetchSource('q', source))
        return;

    // The image and alpha are moved into the Picture. source.history, baseName and extension are
    // still used below, so they must not be moved here.
    auto result = ops::quantizePicture(ops::Picture{std::move(source.image), std::move(source.alpha)}, request,
                                       jobProgress(JobProgressUnit::PerMille));
    // failed() stays silent if the job was told to stop, so a run cut short through its progress
    // shows no message.
    if (!result)
        return failed(result.error().message);
    if (benchmark) {
        // Unsigned subtraction still gives the right difference if the millisecond counter wrapped
        // between the two reads.
        const std::uint32_t elapsed = timeGetTime() - start;
        Synchronize([&] {
            main.prompts().messageBox("time", std::to_string(elapsed) + " ms", common::PromptButtons::Ok);
        });
    }
    // E.g. "…, quantized to 64 colours, <dither name>", with the count and dither taken from the
    // request built by the dialog.
    const std::string history = source.history + ", quantized to " + std::to_string(request.colours) +
                                " colours, " + ops::ditherName(request.dither);
    Synchronize([&] {
        ImageDocument* made = main.AddDocument(result->image, source.baseName, source.extension, kLabelFromHere, -1,
                                               std::move(result->alpha));
        main.SetDocumentHistory(made, history);
    });
}

} // namespace mosk
