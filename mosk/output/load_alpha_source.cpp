// SPDX-License-Identifier: MIT
#include "mosk/output/load_alpha_source.h"

#include "common/image/bmp_codec.h"
#include "common/image/gif_reader.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"

#include <algorithm>

namespace mosk {

namespace {

using Answer = common::Result<std::optional<common::TNkDIB>>;

// A PNG converts to 8 bits only when it is 8-bit indexed and its
// transparency, if any, leaves exactly one entry not opaque; other files
// convert to fewer bits or to 24, which the caller refuses.
common::Result<common::TNkDIB> pngAsBitmap(const common::TPNGObject& png)
{
    // A palette image at 8 bits is the only kind that can become an 8-bit bitmap here.
    const auto& header = png.header();
    const bool indexed8 = header.colorType == common::TPNGObject::kColorPalette && header.bitDepth == 8;
    const auto& trns = png.transparency();
    // Counts the palette entries whose alpha is not 255. For example, {255, 0, 255} counts 1,
    // which still converts.
    const auto notOpaque = std::count_if(trns.begin(), trns.end(), [](std::uint8_t a) { return a != 255; });
    if (indexed8 && (trns.empty() || notOpaque == 1)) {
        common::TNkDIB image;
        if (auto converted = common::PngToImage(&png, &image); !converted)
            return converted.error();
        return image;
    }
    const int bits = header.colorType == common::TPNGObject::kColorPalette && header.bitDepth < 8
                         ? (header.bitDepth == 1 ? 1 : 4)
                         : 24;
    // The 1 x 1 image has 1 bit for 1-bit palettes, 4 bits for 2- and 4-bit palettes, and 24
    // otherwise. LanguageAlphaSource's 8-bit check then refuses it with the not-8-bits notice.
    return common::TNkDIB(1, 1, bits);  // only its bit count matters to the caller
}

} // namespace

// A file that fails to load returns its error. Cancelling, or a refused file, returns an empty
// optional; a refused file also shows a notice, except when the GIF cannot be read.
Answer LoadAlphaSource(common::Prompts& prompts, int width, int height)
{
    prompts.notify(kAlphaSourcePrompt);
    common::FileDialogRequest request;
    request.title = "Open an alpha-channel image";
    request.filter = kAlphaSourceFilter;
    const auto chosen = prompts.chooseOpenFile(request);
    // A cancelled dialog gives an empty optional, not an error.
    if (!chosen)
        return std::optional<common::TNkDIB>();

    common::TNkDIB bitmap;
    // Filter 2 is PNG and filter 3 is GIF; any other filter index is read as BMP.
    switch (chosen->filterIndex) {
    case 2: {
        common::TPNGObject png;
        if (auto loaded = png.loadFromFile(chosen->path); !loaded)
            return loaded.error();
        auto converted = pngAsBitmap(png);
        if (!converted)
            return converted.error();
        bitmap = std::move(converted).value();
        break;
    }
    case 3: {
        auto gif = common::readGifFile(chosen->path);
        // An unreadable GIF returns an empty optional without a notice, whereas PNG and BMP read
        // failures return their error.
        if (!gif)
            return std::optional<common::TNkDIB>();
        if (gif->bitsPerPixel != 8) {
            prompts.notify(kAlphaNot8Bits);
            return std::optional<common::TNkDIB>();
        }
        bitmap = std::move(gif->image);
        break;
    }
    default: {
        auto read = common::readBmpFile(chosen->path);
        if (!read)
            return read.error();
        bitmap = std::move(read).value();
        break;
    }
    }
    // This check applies to all three formats. A BMP of any depth first meets a depth check here.
    if (bitmap.bitCount() != 8) {
        prompts.notify(kAlphaNot8Bits);
        return std::optional<common::TNkDIB>();
    }
    // The alpha source must match the given width and height exactly.
    if (bitmap.width() != width || bitmap.height() != height) {
        prompts.notify(kAlphaSizeDiffers);
        return std::optional<common::TNkDIB>();
    }
    return std::optional<common::TNkDIB>(std::move(bitmap));
}

} // namespace mosk
