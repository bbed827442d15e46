// SPDX-License-Identifier: MIT
#include "mosk/output/qt_save_document.h"

#include "common/platform/files.h"
#include "mosk/documents/mosk_host.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/documents/qt_picker_dialog.h"
#include "mosk/output/load_alpha_source.h"
#include "mosk/output/save_types.h"
#include "mosk/output/tool_options.h"

#include <filesystem>

namespace mosk {

void SaveDocumentAs(MoskHost& main, ImageDocument* document)
{
    // Each step below can end the save without writing: a null document, a cancelled dialog, an
    // out-of-range type, a refusal, a No or Cancel answer, or a cancelled picker.
    if (document == nullptr)
        return;
    common::Prompts& prompts = main.prompts();

    common::FileDialogRequest request;
    request.filter = kSaveFilter;
    request.initialPath = document->baseName();
    // The SaveType value, which starts at 1 and follows kSaveFilter's entries, is passed as the
    // filter index. The chosen index is read back the same way below.
    request.filterIndex = int(PreselectedSaveType(document->extension()));
    request.extraButtonText = "option";
    // While the dialog is open, the extra button opens the tool options. main is captured by
    // reference because the dialog is modal and returns before main could go away.
    request.extraButtonAction = [&main] { main.MenuItem_ToolOptionClick(); };
    request.stripNameOnTypeChange = true;
    const std::optional<common::FileDialogResult> chosen = prompts.chooseSaveFile(request);
    if (!chosen || chosen->path.empty())
        return;
    // The type comes from the chosen filter alone, never from the name.
    const int index = chosen->filterIndex;
    // An index outside the ten types, such as 0 or 11, returns without saving.
    if (index < int(SaveType::NormalPng) || index > int(SaveType::Jpeg2000))
        return;
    const auto type = SaveType(index);

    const common::TNkDIB& image = document->image();
    // The refusal comes before any question, so a 24-bit image aimed at GIF is stopped without
    // first being asked about full colour.
    if (const auto refusal = SaveRefusal(type, image.bitCount())) {
        prompts.messageBox(refusal->title, refusal->text, common::PromptButtons::Ok);
        return;
    }
    if (const auto question = SaveFullColourQuestion(type, image.bitCount())) {
        if (prompts.messageBox(question->title, question->text, common::PromptButtons::OkCancel) !=
            common::PromptAnswer::Ok)
            return;
    }
    // The extension is added before the overwrite check, so the check tests the real target: "pic"
    // saved as JPEG becomes "pic.jpg".
    const std::string path = ApplySaveExtension(type, chosen->path);
    if (common::fileExists(path) && !prompts.confirm(kOverwriteTitle, kOverwriteText))
        return;

    SaveChoices choices;
    std::optional<common::TNkDIB> alphaSource;
    // For the transparent types, the picker shows the image, and its chosen colour becomes the
    // transparent colour.
    if (type == SaveType::TransparentPng || type == SaveType::TransparentGif) {
        PickerDialog* picker = main.pickerDialog();
        picker->LoadPickerImage(image);
        if (picker->exec() != QDialog::Accepted)
            return;
        choices.transparentColour = picker->color();
    } else if ((type == SaveType::AlphaPng || type == SaveType::AlphaBmp) && document->hasAlpha()) {
        // A picture with alpha of its own writes that alpha: no second
        // image is asked for.
    } else if (type == SaveType::AlphaPng || type == SaveType::AlphaBmp) {
        // An error result is shown. An empty optional means the user cancelled or the image was
        // rejected with a message already shown, so the save ends silently. alphaSource lives
        // until the write, because choices only points to it.
        auto loaded = LoadAlphaSource(prompts, image.width(), image.height());
        if (!loaded) {
            prompts.notify(loaded.error().message);
            return;
        }
        if (!loaded->has_value())
            return;
        alphaSource = std::move(**loaded);
        choices.alphaSource = &*alphaSource;
    }

    // The notice only informs the user. For the GIF question, Yes lays the picture over the
    // background, No writes it without alpha, and Cancel stops.
    if (document->hasAlpha()) {
        choices.alpha = &document->alpha();
        if (const std::optional<std::string> notice = AlphaSaveNotice(type, document->picture(), main.ToolOptions()))
            prompts.notify(*notice);
        if (const std::optional<std::string> question =
                GifPartialAlphaQuestion(type, document->picture(), main.ToolOptions())) {
            const common::PromptAnswer answer = prompts.messageBoxWithIcon(
                "", *question, common::PromptButtons::YesNoCancel, common::PromptIcon::Warning);
            if (answer == common::PromptAnswer::Cancel)
                return;
            choices.layOverBackground = answer == common::PromptAnswer::Yes;
        }
    }

    // The options are read now: the dialog's "option" button may have
    // changed them while it was open.
    const common::Result<void> written = WriteSaveFile(type, path, image, main.ToolOptions(), choices, prompts);
    if (!written) {
        // A failed TIFF write has reported itself.
        if (written.error().code != common::ErrorCode::Aborted)
            prompts.notify(written.error().message);
        return;
    }

    // The caption uses the name actually written, including any appended extension. The stored
    // names use the folder and stem of the path the dialog returned, plus the written extension:
    // for "/a/pic" saved as "/a/pic.jpg" they are "/a/pic" and ".jpg".
    const std::filesystem::path saved(path);
    const std::filesystem::path returned(chosen->path);
    main.SetDocumentCaption(document, saved.filename().string());
    document->setNames((returned.parent_path() / returned.stem()).string(), saved.extension().string());
}

} // namespace mosk
