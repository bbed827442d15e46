#include "mosk/operations/qt_quant_thread.h"

#include "common/platform/thread_priority.h"
#include "mosk/documents/document_caption.h"
#include "mosk/documents/mosk_host.h"
#include "mosk/operations/quantize.h"
#include "mosk/operations/tform_prop.h"

namespace mosk {

void TQuantThread::Execute()
{
    MoskHost& main = host();
    if (!showDialog(main.formProp()))
        return;
    Synchronize([&] { main.EnterBusyState(); });

    engine::QuantOptions options{};
    Synchronize([&] { options = main.formProp()->options(); });
    std::uint32_t start = 0;
    if (options.Benchmark != 0)
        start = timeGetTime();
    common::setCurrentThreadPriority(common::priorityFromIndex(options.Priority));

    Source source;
    if (!fetchSource('q', source))
        return;

    beginQuantProgress(this);
    auto result = quantizeImage(source.image.toFullColor(), options, &QuantProgress);
    endQuantProgress(this);
    if (!result)
        return;
    if (options.Benchmark != 0) {
        const std::uint32_t elapsed = timeGetTime() - start;
        Synchronize([&] {
            main.prompts().messageBox("time", std::to_string(elapsed) + " ms", common::PromptButtons::Ok);
        });
    }
    Synchronize([&] { main.AddDocument(result.value(), source.baseName, source.extension, kLabelFromHere); });
}

} // namespace mosk
