// SPDX-License-Identifier: MIT
#include "mosk/output/qt_unique_png_thread.h"

#include "mosk/documents/mosk_host.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/output/tool_options.h"
#include "mosk/output/unique_png.h"

#include <QPointer>

#include <algorithm>
#include <filesystem>

namespace mosk {

void TLmUniquePNGThread::Execute()
{
    // The document's picture, name and the options are copied in one Synchronize call, so the
    // write works on copies away from the GUI thread. The QPointer becomes null if the document is
    // closed.
    MoskHost& main = host();
    ops::Picture picture;
    QPointer<ImageDocument> document;
    std::string baseName;
    TLmToolOption options;
    Synchronize([&] {
        document = main.activeDocument();
        if (document.isNull())
            return;
        picture = document->picture();
        baseName = document->baseName();
        options = main.ToolOptions();
    });
    if (document.isNull())
        return;

    // An empty base name falls back to "temp". A failed reservation or write ends the job
    // silently.
    const std::string stem = baseName.empty() ? std::string("temp") : baseName;
    auto reserved = ReserveUniquePngName(stem);
    if (!reserved)
        return;
    const std::string path = reserved.value() + ".png";
    if (!WriteUniquePng(picture, options, path))
        return;

    // The document is checked again, both the pointer and membership in the open list, before its
    // caption is changed.
    Synchronize([&] {
        const std::vector<ImageDocument*> open = main.documents();
        if (document.isNull() || std::find(open.begin(), open.end(), document.data()) == open.end())
            return;
        main.SetDocumentCaption(document, std::filesystem::path(path).filename().string());
    });
}

} // namespace mosk
