#include "mosk/operations/qt_resize_thread.h"

#include "mosk/documents/document_caption.h"
#include "mosk/documents/mosk_host.h"
#include "mosk/documents/tform2.h"
#include "mosk/operations/interpolate.h"
#include "mosk/operations/resize_pipeline.h"
#include "mosk/operations/tform5.h"

namespace mosk {

void TLmResizeThread::Execute()
{
    MoskHost& main = host();
    TForm5* dialog = main.form5();
    bool haveDocument = false;
    Synchronize([&] {
        if (TForm2* document = main.activeDocument()) {
            dialog->setSourceSize(document->image().width(), document->image().height());
            haveDocument = true;
        }
    });
    if (!haveDocument || !showDialog(dialog))
        return;
    ResizeOptions options;
    Synchronize([&] { options = dialog->options(); });
    Synchronize([&] { main.EnterBusyState(); });

    Source source;
    if (!fetchSource('r', source))
        return;
    const common::TNkDIB image = source.image.toFullColor();
    std::uint32_t start = 0;
    if (options.benchmark != 0)
        start = timeGetTime();

    // The engine's tables are built once, on the GUI thread.
    if (const int lobes = LanczosLobesNeeded(options, image.width(), image.height()); lobes != 0)
        Synchronize([lobes] { LanczosTable(lobes); });

    beginResizeProgress(this);
    std::optional<common::TNkDIB> result;
    try {
        result = ResizeDocumentImage(image, options, &ResizeProgress, &main.interpolate());
    } catch (...) {
        endResizeProgress(this);
        throw;
    }
    endResizeProgress(this);
    if (!result)
        return;
    if (options.benchmark != 0) {
        const std::uint32_t elapsed = timeGetTime() - start;
        Synchronize([&] {
            main.prompts().notify(std::to_string(elapsed) + " ms");
        });
    }
    Synchronize([&] { main.AddDocument(*result, source.baseName, source.extension, kLabelFromHere); });
}

} // namespace mosk
