// SPDX-License-Identifier: MIT
#include "mosk/operations/qt_gray_scale_thread.h"

#include "common/platform/thread_priority.h"
#include "mosk/documents/document_caption.h"
#include "mosk/documents/mosk_host.h"
#include "ops/gray_scale.h"
#include "mosk/operations/qt_gray_scale_dialog.h"

namespace mosk {

// Runs on the job thread. Every touch of the main window or its dialog goes through Synchronize,
// so it happens on the GUI thread.
void TGrayScaleThread::Execute()
{
    MoskHost& main = host();
    if (!showDialog(main.grayScaleDialog()))
        return;
    // The busy state is entered only after OK; a cancelled dialog returns before it.
    Synchronize([&] { main.EnterBusyState(); });

    ops::GrayRequest request;
    int priority = 3;
    // Reads the options on the GUI thread into locals once exec() has returned, so the conversion
    // never reads the dialog itself.
    Synchronize([&] {
        request = main.grayScaleDialog()->request();
        priority = main.grayScaleDialog()->priority();
    });
    // Sets the priority of this job thread only.
    common::setCurrentThreadPriority(common::priorityFromIndex(priority));

    Source source;
    // The new document's base name gets 'g' appended, e.g. "photo" becomes "photog".
    if (!fetchSource('g', source))
        return;

    // The conversion does not observe a stop: once started it delivers.
    auto gray = ops::grayScaleImage(source.image, request);
    if (!gray)
        return failed(gray.error().message);
    // Gray with the same alpha: the conversion sees colour only.
    const std::string history = source.history + ", gray-scale (" + ops::grayMethodName(request.method) + ")";
    // The new document receives the source's alpha moved in, along with the extended history, e.g.
    // "…, gray-scale (<method name>)".
    Synchronize([&] {
        ImageDocument* made = main.AddDocument(gray.value(), source.baseName, source.extension, kLabelFromHere, -1,
                                               std::move(source.alpha));
        main.SetDocumentHistory(made, history);
    });
}

} // namespace mosk
