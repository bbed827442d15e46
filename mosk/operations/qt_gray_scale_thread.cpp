#include "mosk/operations/qt_gray_scale_thread.h"

#include "common/platform/thread_priority.h"
#include "mosk/documents/document_caption.h"
#include "mosk/documents/tform2.h"
#include "mosk/operations/gray_scale.h"
#include "mosk/operations/tform3.h"
#include "mosk/shell/tform1.h"

namespace mosk {

void TGrayScaleThread::Execute()
{
    TForm1* main = mainWindow();
    int dialogResult = 2;
    Synchronize([&] { dialogResult = main->form3()->exec() == QDialog::Accepted ? 1 : 2; });
    if (dialogResult != 1)
        return;
    Synchronize([&] { main->EnterBusyState(); });

    GrayOptions options;
    Synchronize([&] { options = main->form3()->options(); });
    common::setCurrentThreadPriority(common::priorityFromIndex(options.priority));

    common::TNkDIB source;
    std::string baseName;
    std::string extension;
    bool fetched = false;
    Synchronize([&] {
        TForm2* document = main->activeDocument();
        if (document == nullptr)
            return;
        source = document->image();
        baseName = document->baseName() + "g";
        extension = document->extension();
        fetched = true;
    });
    if (!fetched)
        return;

    // The conversion does not observe a stop: once started it delivers.
    auto gray = grayScaleImage(source, options);
    if (!gray)
        return;
    Synchronize([&] { main->AddDocument(gray.value(), baseName, extension, kLabelFromHere); });
}

} // namespace mosk
