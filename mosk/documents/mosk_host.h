// SPDX-License-Identifier: MIT
#pragma once
// What the jobs, the save path and the filter plug-ins need from the main
// window, as one small interface the main window implements. Called on the
// GUI thread only (jobs reach it through Synchronize).

#include "common/image/nkdib.h"
#include "common/prompts/prompts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ops {
class TInterpolate;
}

namespace mosk {

class GrayScaleDialog;
class ImageDocument;
class PickerDialog;
class QuantizeDialog;
class ResizeDialog;
struct TLmToolOption;

class MoskHost {
public:
    virtual ~MoskHost() = default;

    // Documents: the active one (null when none), all of them in tab order,
    // a new one from an image, and a document's caption label.
    virtual ImageDocument* activeDocument() const = 0;
    virtual std::vector<ImageDocument*> documents() const = 0;
    // alpha: one value a pixel, or empty for an opaque picture.
    virtual ImageDocument* AddDocument(const common::TNkDIB& image, const std::string& baseName,
                                       const std::string& extension, const std::string& label,
                                       int sourceBitDepth = -1, std::vector<std::uint8_t> alpha = {}) = 0;
    virtual void SetDocumentCaption(ImageDocument* document, const std::string& label) = 0;
    // Where a result came from and what made it: the tab's tooltip.
    virtual void SetDocumentHistory(ImageDocument* document, const std::string& history) = 0;

    // The busy state of a running job and its progress: bar position
    // 0..1000 and its percent.
    virtual void EnterBusyState() = 0;
    virtual void ShowJobProgress(int position, int percent) = 0;
    // A filter plug-in's status message (see PixiaStatusMessage), shown at
    // once although the filter holds the event loop.
    virtual void ShowFilterStatus(std::uintptr_t wParam, std::intptr_t lParam) = 0;

    // Questions and messages.
    virtual common::Prompts& prompts() const = 0;

    // Options: the tool options in effect, the tool-option dialog (its
    // changes apply at once), and the option dialogs of the commands.
    virtual const TLmToolOption& ToolOptions() const = 0;
    virtual void MenuItem_ToolOptionClick() = 0;
    virtual QuantizeDialog* quantizeDialog() const = 0;
    virtual GrayScaleDialog* grayScaleDialog() const = 0;
    virtual PickerDialog* pickerDialog() const = 0;
    virtual ResizeDialog* resizeDialog() const = 0;
    virtual ops::TInterpolate& interpolate() = 0;
};

} // namespace mosk
