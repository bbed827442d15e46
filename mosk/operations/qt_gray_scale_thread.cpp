#include "mosk/operations/qt_gray_scale_thread.h"

#include "common/platform/thread_priority.h"
#include "mosk/documents/document_caption.h"
#include "mosk/documents/mosk_host.h"
#include "mosk/operations/gray_scale.h"
#include "mosk/operations/tform3.h"

namespace mosk {

void TGrayScaleThread::Execute()
{
    MoskHost& main = host();
    if (!showDialog(main.form3()))
        return;
    Synchronize([&] { main.EnterBusyState(); });

    GrayOptions options;
    Synchronize([&] { options = main.form3()->options(); });
    common::setCurrentThreadPriority(common::priorityFromIndex(options.priority));

    Source source;
    if (!fetchSource('g', source))
        return;

    // The conversion does not observe a stop: once started it delivers.
    auto gray = grayScaleImage(source.image, options);
    if (!gray)
        return;
    Synchronize([&] { main.AddDocument(gray.value(), source.baseName, source.extension, kLabelFromHere); });
}

} // namespace mosk
