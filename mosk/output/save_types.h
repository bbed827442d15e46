// SPDX-License-Identifier: MIT
#pragma once
// The ten save types of "Save as a new file": the dialog's filter list, the
// type proposed for a document, the extension rules, and the writers.

#include "common/image/nkdib.h"
#include "common/prompts/prompts.h"
#include "common/result.h"
#include "mosk/output/tool_options.h"
#include "ops/picture.h"
#include "ops/requests.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mosk {

enum class SaveType {
    NormalPng = 1,
    TransparentPng,
    AlphaPng,
    NormalGif,
    TransparentGif,
    Jpeg,
    NormalBmp,
    AlphaBmp,
    Tiff,
    Jpeg2000,
};

inline constexpr const char* kSaveFilter =
    "normal PNG (*.png)|*.png|transparent PNG (*.png)|*.png|32BPP alphachannel PNG (*.png)|*.png|"
    "normal GIF (*.gif)|*.gif|transparent GIF (*.gif)|*.gif|JPEG (*.jpg/*.jpeg)|*.jpg;*.jpeg|"
    "normal Bitmap (*.bmp)|*.bmp|alphachannel BMP (*.bmp)|*.bmp|TIF (*.tif;*.tiff)|*.tif;*.tiff|"
    "JPEG2000(*.jp2)|*.jp2";

// The type proposed for a document with this extension (any letter case).
SaveType PreselectedSaveType(const std::string& extension);

// The path to write: kept when its lower-cased extension is one the type
// leaves as typed, else with the type's extension appended.
std::string ApplySaveExtension(SaveType type, const std::string& path);

// The file name without folder and extension, as the dialog's name box
// shows it after a type change.
std::string StripFolderAndExtension(const std::string& path);

// The compression of a "Saving TIFF Format" item (none for an unknown item).
ops::TiffCompression TiffCompressionOfItem(int item);

// Refusal for types that take at most 8 bits: title and text, or nothing
// when the type accepts the image.
struct SaveMessage {
    const char* title;
    const char* text;
};
std::optional<SaveMessage> SaveRefusal(SaveType type, int bitCount);
// The full-colour question for types that write full colour from an indexed
// image, or nothing.
std::optional<SaveMessage> SaveFullColourQuestion(SaveType type, int bitCount);

inline constexpr const char* kOverwriteTitle = "overwrite attention";
inline constexpr const char* kOverwriteText = "A file with same name already exists.";

// What the interactive steps chose before writing.
struct SaveChoices {
    std::uint32_t transparentColour = 0;         // 0x00BBGGRR (types 2 and 5)
    const common::TNkDIB* alphaSource = nullptr; // types 3 and 8 (a picture with alpha uses its own)
    // The document's own alpha (one value a pixel), or null when opaque.
    const std::vector<std::uint8_t>* alpha = nullptr;
    // GIF of a picture with partial alpha: laid over the background colour
    // (CompositeBackground) instead of written without its alpha.
    bool layOverBackground = false;
};


// What saving a picture with alpha as type does to its transparency, told
// to the user before the write; nothing when the type keeps it (normal PNG
// always; GIF when the clear pixels are exactly one fully clear palette
// entry and the rest is opaque, else GifPartialAlphaQuestion asks; TIFF with an alpha sample, but for JPEG
// compression; JPEG 2000 with an opacity component) or the type has its own
// transparency choice (transparent
// and alpha PNG, alpha BMP).
std::optional<std::string> AlphaSaveNotice(SaveType type, const ops::Picture& picture,
                                           const TLmToolOption& options);

// For a GIF of an indexed picture whose alpha is more than one fully clear
// entry: the question whether to lay it over the background colour (Yes),
// write its colours without the alpha (No) or not save (Cancel). Nothing
// for any other type or picture.
std::optional<std::string> GifPartialAlphaQuestion(SaveType type, const ops::Picture& picture,
                                                   const TLmToolOption& options);

// Writes image as type to path with the options as they are now. Every type
// writes through a temporary file, so a failure leaves no partial file and
// an existing file untouched; a symbolic link is followed to the file it
// points to, and a target that is not a regular file is refused with an
// error naming it. A failed TIFF write has already been reported through
// prompts ("cannot write."); its error comes back with the code Aborted so
// that the caller does not report it again.
common::Result<void> WriteSaveFile(SaveType type, const std::string& path, const common::TNkDIB& image,
                                   const TLmToolOption& options, const SaveChoices& choices,
                                   common::Prompts& prompts);

} // namespace mosk
