#include "mosk/operations/qt_resize_thread.h"

#include "mosk/documents/document_caption.h"
#include "mosk/documents/mosk_host.h"
#include "mosk/documents/qt_image_document.h"
#include "ops/interpolate.h"
#include "ops/resize_pipeline.h"
#include "mosk/operations/qt_resize_dialog.h"

namespace mosk {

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
    if (!haveDocument || !showDialog(dialog))
        return;
    ops::ResizeOptions options;
    bool benchmark = false;
    Synchronize([&] {
        options = dialog->options();
        benchmark = dialog->benchmark();
    });
    Synchronize([&] { main.EnterBusyState(); });

    Source source;
    if (!fetchSource('r', source))
        return;
    const common::TNkDIB image = source.image.toFullColor();
    std::uint32_t start = 0;
    if (benchmark)
        start = timeGetTime();

    const std::optional<common::TNkDIB> result =
        ops::ResizeDocumentImage(image, options, jobProgress(JobProgressUnit::Percent), &main.interpolate());
    if (!result)
        return failed("the engine gave no result");
    if (benchmark) {
        const std::uint32_t elapsed = timeGetTime() - start;
        Synchronize([&] {
            main.prompts().notify(std::to_string(elapsed) + " ms");
        });
    }
    Synchronize([&] { main.AddDocument(*result, source.baseName, source.extension, kLabelFromHere); });
}

} // namespace mosk
