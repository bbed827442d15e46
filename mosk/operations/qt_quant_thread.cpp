#include "mosk/operations/qt_quant_thread.h"

#include "common/platform/thread_priority.h"
#include "mosk/documents/document_caption.h"
#include "mosk/documents/tform2.h"
#include "mosk/operations/quantize.h"
#include "mosk/operations/tform_prop.h"
#include "mosk/shell/tform1.h"

namespace mosk {

void TQuantThread::Execute()
{
    TForm1* main = mainWindow();
    int dialogResult = 2;
    Synchronize([&] { dialogResult = main->formProp()->exec() == QDialog::Accepted ? 1 : 2; });
    if (dialogResult != 1)
        return;
    Synchronize([&] { main->EnterBusyState(); });

    KansoQuantOptions options{};
    Synchronize([&] { options = main->formProp()->options(); });
    std::uint32_t start = 0;
    if (options.Benchmark != 0)
        start = timeGetTime();
    common::setCurrentThreadPriority(common::priorityFromIndex(options.Priority));

    common::TNkDIB source;
    std::string baseName;
    std::string extension;
    bool fetched = false;
    Synchronize([&] {
        TForm2* document = main->activeDocument();
        if (document == nullptr)
            return;
        source = document->image();
        baseName = document->baseName() + "q";
        extension = document->extension();
        fetched = true;
    });
    if (!fetched)
        return;

    beginQuantProgress(this);
    auto result = quantizeImage(source.toFullColor(), options, &QuantProgress);
    endQuantProgress(this);
    if (!result)
        return;
    if (options.Benchmark != 0) {
        const std::uint32_t elapsed = timeGetTime() - start;
        Synchronize([&] {
            main->prompts().messageBox("time", std::to_string(elapsed) + " ms", common::PromptButtons::Ok);
        });
    }
    Synchronize([&] { main->AddDocument(result.value(), baseName, extension, kLabelFromHere); });
}

} // namespace mosk
