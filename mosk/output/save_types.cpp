// SPDX-License-Identifier: MIT
#include "mosk/output/save_types.h"

#include "common/image/bmp_codec.h"
#include "common/image/tiff_writer_rgba.h"
#include "common/image/gif_writer.h"
#include "common/image/jp2_writer.h"
#include "common/image/jpeg_writer.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "common/platform/file_names.h"
#include "common/platform/files.h"
#include "common/text/text.h"
#include "ops/tiff_out.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace mosk {

namespace {

// kept lists the extensions left as typed; any other extension gets appended added after it.
struct TypeExtensions {
    std::array<const char*, 2> kept;  // left as typed (second may be null)
    const char* appended;
};

// The default case covers all three PNG types.
TypeExtensions extensionsOf(SaveType type)
{
    switch (type) {
    case SaveType::NormalGif:
    case SaveType::TransparentGif:
        return {{".gif", nullptr}, ".gif"};
    case SaveType::Jpeg:
        return {{".jpg", ".jpeg"}, ".jpg"};
    case SaveType::NormalBmp:
    case SaveType::AlphaBmp:
        return {{".bmp", nullptr}, ".bmp"};
    case SaveType::Tiff:
        return {{".tif", ".tiff"}, ".tif"};
    case SaveType::Jpeg2000:
        return {{".jp2", nullptr}, ".jp2"};
    default:
        return {{".png", nullptr}, ".png"};
    }
}

// Converts the image to a PNG object, applies the PNG options and, when asked, adds the
// transparent colour, then saves. A conversion error is returned unchanged.
common::Result<void> writePng(const std::string& path, const common::TNkDIB& image, const TLmToolOption& options,
                              const std::optional<std::uint32_t>& transparent)
{
    common::TPNGObject png;
    if (auto converted = common::ImageToPng(&image, &png); !converted)
        return converted.error();
    common::ApplyPngWriterSettings(&png, options.PNGCompress, options.PNGFilter, options.InterlacePNG);
    if (transparent)
        common::AddTransparentColor(&png, *transparent);
    return png.saveToFile(path);
}

} // namespace

SaveType PreselectedSaveType(const std::string& extension)
{
    // Lower-casing lets ".JPG" map to JPEG. Several extensions propose JPEG 2000, and anything
    // unknown, including an empty extension, proposes normal PNG.
    const std::string e = common::asciiLower(extension);
    if (e == ".gif")
        return SaveType::NormalGif;
    if (e == ".bmp")
        return SaveType::NormalBmp;
    if (e == ".jpg" || e == ".jpeg")
        return SaveType::Jpeg;
    if (e == ".tif" || e == ".tiff")
        return SaveType::Tiff;
    if (e == ".jp2" || e == ".jpc" || e == ".pnm" || e == ".ras" || e == ".mis")
        return SaveType::Jpeg2000;
    return SaveType::NormalPng;
}

// The comparison uses the lower-cased extension, so "a.JPEG" saved as JPEG is kept as typed.
// "a.png" saved as JPEG becomes "a.png.jpg". A null second entry in kept is skipped.
std::string ApplySaveExtension(SaveType type, const std::string& path)
{
    const TypeExtensions ext = extensionsOf(type);
    const std::string current = common::lowerExtension(path);
    for (const char* kept : ext.kept)
        if (kept != nullptr && current == kept)
            return path;
    return path + ext.appended;
}

std::string StripFolderAndExtension(const std::string& path)
{
    return std::filesystem::path(path).stem().string();
}

// Items 0 to 4 map in order to none, PackBits, LZW, JPEG and Deflate. Any other item gives none.
// The alpha TIFF table in WriteSaveFile follows the same item order.
ops::TiffCompression TiffCompressionOfItem(int item)
{
    static constexpr std::array<ops::TiffCompression, 5> kItems{
        ops::TiffCompression::None, ops::TiffCompression::PackBits, ops::TiffCompression::Lzw,
        ops::TiffCompression::Jpeg, ops::TiffCompression::Deflate};
    return item >= 0 && item < int(kItems.size()) ? kItems[std::size_t(item)] : ops::TiffCompression::None;
}

std::optional<SaveMessage> SaveRefusal(SaveType type, int bitCount)
{
    // Images of 8 bits or fewer are always accepted. Above that, only transparent PNG and both GIF
    // types are refused.
    if (bitCount <= 8)
        return std::nullopt;
    switch (type) {
    case SaveType::TransparentPng:
        return SaveMessage{"PNG format attention", "Transparent PNG format is for only a under 8-bit-color image."};
    case SaveType::NormalGif:
    case SaveType::TransparentGif:
        return SaveMessage{"GIF format attention", "GIF format is for only a under 8-bit-color image."};
    default:
        return std::nullopt;
    }
}

std::optional<SaveMessage> SaveFullColourQuestion(SaveType type, int bitCount)
{
    // At 24 bits or more the image is already full colour, so nothing is asked. Below that, only
    // alpha PNG, JPEG and alpha BMP ask.
    if (bitCount >= 24)
        return std::nullopt;
    switch (type) {
    case SaveType::AlphaPng:
        return SaveMessage{"PNG format attention",
                           "Using alpha channel PNG Format, this image is saved with fullcolor format. OK?"};
    case SaveType::Jpeg:
        return SaveMessage{"JPEG format attention",
                           "Using JPEG Format, this image is saved with fullcolor format. OK?"};
    case SaveType::AlphaBmp:
        return SaveMessage{"BMP format attention",
                           "Using alpha channel BMP Format, this image is saved with fullcolor format. OK?"};
    default:
        return std::nullopt;
    }
}

namespace {

// The one fully clear entry of an indexed picture whose other pixels are
// all opaque, or nothing.
std::optional<std::size_t> singleClearEntry(const ops::Picture& picture)
{
    // EntryAlpha gives one alpha value per palette entry, or nothing. Fully opaque entries are
    // skipped, and any partial value or a second clear entry gives nothing. So {255,0,255} gives
    // 1, while {255,0,0}, {255,128} and an all-255 palette give nothing.
    const std::optional<std::vector<std::uint8_t>> entries = ops::EntryAlpha(picture);
    if (!entries)
        return std::nullopt;
    std::optional<std::size_t> clear;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        if ((*entries)[i] == 255)
            continue;
        if ((*entries)[i] != 0 || clear)
            return std::nullopt;
        clear = i;
    }
    return clear;
}

} // namespace

std::optional<std::string> AlphaSaveNotice(SaveType type, const ops::Picture& picture,
                                           const TLmToolOption& options)
{
    if (!picture.hasAlpha())
        return std::nullopt;
    // The text names the background that CompositeBackground takes from the options, the same
    // colour WriteSaveFile composites over.
    const std::string over = "the picture is laid over " + BackgroundName(CompositeBackground(options)) + ".";
    switch (type) {
    case SaveType::NormalPng:
    case SaveType::TransparentPng:
    case SaveType::AlphaPng:
    case SaveType::AlphaBmp:
    case SaveType::NormalGif:      // GifPartialAlphaQuestion asks where needed
    case SaveType::TransparentGif:
    case SaveType::Jpeg2000:
        return std::nullopt;
    case SaveType::Jpeg:
        return "JPEG cannot keep transparency: " + over;
    case SaveType::NormalBmp:
        return "This bitmap type cannot keep transparency: " + over;
    case SaveType::Tiff:
        // A TIFF warns only with JPEG compression. That is the one compression for which
        // WriteSaveFile does not write an alpha sample.
        if (TiffCompressionOfItem(options.TiffCompress) != ops::TiffCompression::Jpeg)
            return std::nullopt;
        return "TIFF with JPEG compression cannot keep transparency: " + over;
    }
    return std::nullopt;
}

std::optional<std::string> GifPartialAlphaQuestion(SaveType type, const ops::Picture& picture,
                                                   const TLmToolOption& options)
{
    if (type != SaveType::NormalGif && type != SaveType::TransparentGif)
        return std::nullopt;
    // A full-colour picture is refused by GIF before this matters.
    if (!picture.hasAlpha() || !picture.image.isIndexed() || singleClearEntry(picture))
        return std::nullopt;
    return "GIF cannot keep partial transparency.\n\nLay the picture over the background colour (" +
           BackgroundName(CompositeBackground(options)) +
           ")?\nNo writes its colours without the transparency.";
}

common::Result<void> WriteSaveFile(SaveType type, const std::string& path, const common::TNkDIB& source,
                                   const TLmToolOption& options, const SaveChoices& choices,
                                   common::Prompts& prompts)
{
    // Pairs the image with a copy of the document's alpha, or with an empty vector when choices
    // carries no alpha.
    const ops::Picture picture{source, choices.alpha != nullptr ? *choices.alpha : std::vector<std::uint8_t>()};
    // The types that cannot keep alpha write the picture laid over white;
    // GIF keeps its palette (and one clear entry where it can).
    const bool tiffWithAlpha = picture.hasAlpha() && type == SaveType::Tiff &&
                               TiffCompressionOfItem(options.TiffCompress) != ops::TiffCompression::Jpeg;
    // The composited image is used by JPEG, normal BMP and JPEG-compressed TIFF. Normal PNG with
    // alpha writes from picture below instead.
    const bool composite = picture.hasAlpha() && !tiffWithAlpha && type != SaveType::NormalGif &&
                           type != SaveType::TransparentGif && type != SaveType::TransparentPng &&
                           type != SaveType::AlphaPng && type != SaveType::AlphaBmp && type != SaveType::Jpeg2000;
    // The palette is laid over the background only when the user answered Yes and the picture has
    // alpha.
    const bool gifOver = choices.layOverBackground && picture.hasAlpha() &&
                         (type == SaveType::NormalGif || type == SaveType::TransparentGif);
    const std::uint32_t background = CompositeBackground(options);
    const common::TNkDIB composited = composite ? ops::CompositeOver(picture, background)
                                      : gifOver ? ops::CompositePaletteOver(picture, background)
                                                : common::TNkDIB();
    // When nothing is composited, image refers to the caller's source, and composited stays an
    // empty image.
    const common::TNkDIB& image = composite || gifOver ? composited : source;
    switch (type) {
    case SaveType::NormalPng:
        if (picture.hasAlpha()) {
            // Normal PNG with alpha keeps the alpha through PictureToPng.
            auto png = ops::PictureToPng(picture);
            if (!png)
                return png.error();
            common::ApplyPngWriterSettings(&png.value(), options.PNGCompress, options.PNGFilter, options.InterlacePNG);
            return png->saveToFile(path);
        }
        return writePng(path, image, options, std::nullopt);
    case SaveType::TransparentPng:
        // composite is false here, so the source is written with the picker's colour marked
        // transparent.
        return writePng(path, image, options, choices.transparentColour);
    case SaveType::AlphaPng: {
        // The document's own alpha is used only when no alpha image was chosen, after the image is
        // converted to full colour. Otherwise the chosen 8-bit image supplies the alpha, with the
        // AlphaBlackTransPNG option passed on.
        if (picture.hasAlpha() && choices.alphaSource == nullptr) {
            auto png = ops::PictureToPng(ops::Picture{picture.image.toFullColor(), picture.alpha});
            if (!png)
                return png.error();
            common::ApplyPngWriterSettings(&png.value(), options.PNGCompress, options.PNGFilter, options.InterlacePNG);
            return png->saveToFile(path);
        }
        if (choices.alphaSource == nullptr)
            return common::makeError(common::ErrorCode::InvalidArgument, "save: no alpha image");
        auto png = common::BuildAlphaPng(image, *choices.alphaSource, options.AlphaBlackTransPNG);
        if (!png)
            return png.error();
        common::ApplyPngWriterSettings(&png.value(), options.PNGCompress, options.PNGFilter, options.InterlacePNG);
        return png->saveToFile(path);
    }
    case SaveType::NormalGif:
    case SaveType::TransparentGif: {
        common::GifWriteOptions gif;
        gif.interlace = options.InterlaceGIF;
        // A transparent GIF uses the picker's colour. A normal GIF marks the palette colour of the
        // single clear entry, unless the palette was laid over the background.
        if (type == SaveType::TransparentGif)
            gif.transparentColour = choices.transparentColour;
        else if (const std::optional<std::size_t> clear = gifOver ? std::nullopt : singleClearEntry(picture))
            gif.transparentColour = image.palette()[*clear];
        // Encodes to bytes first and then writes them atomically, as JPEG, alpha BMP and JPEG 2000
        // do.
        return common::writeBytesAtomically(path, common::encodeGif(image, gif));
    }
    case SaveType::Jpeg: {
        common::JpegWriteOptions jpeg;
        jpeg.quality = options.JPEGQuality;
        jpeg.progressive = options.JPEGProgressive;
        return common::writeBytesAtomically(path, common::encodeJpeg(image, jpeg));
    }
    case SaveType::NormalBmp:
        return common::writeBmpFile(image, path);
    case SaveType::AlphaBmp: {
        // Alpha BMP follows the same rule as alpha PNG: the document's own alpha is used only when
        // no alpha image was chosen.
        if (picture.hasAlpha() && choices.alphaSource == nullptr)
            return common::writeBytesAtomically(path, common::writeBmp32(picture.image, picture.alpha));
        if (choices.alphaSource == nullptr)
            return common::makeError(common::ErrorCode::InvalidArgument, "save: no alpha image");
        return common::writeBytesAtomically(
            path, common::BuildAlphaBmp(image, *choices.alphaSource, options.AlphaBlackTransBMP32));
    }
    case SaveType::Tiff: {
        if (tiffWithAlpha) {
            // The engine's writer has no alpha sample: libtiff directly.
            static constexpr common::TiffRgbaCompression kAlphaCompression[] = {
                common::TiffRgbaCompression::None, common::TiffRgbaCompression::PackBits,
                common::TiffRgbaCompression::Lzw, common::TiffRgbaCompression::None,
                common::TiffRgbaCompression::Deflate};
            // An out-of-range item becomes 0, matching the none that TiffCompressionOfItem gives.
            // Entry 3 is never used here, because JPEG compression makes tiffWithAlpha false.
            const int item = options.TiffCompress >= 0 && options.TiffCompress < 5 ? options.TiffCompress : 0;
            return common::writeTiffRgba(ops::PictureToRgba(picture), kAlphaCompression[item],
                                         options.TiffZipLevel, path);
        }
        // The engine answers only yes or no; a target it would refuse is
        // named here first.
        if (common::Result<std::string> target = common::writeTarget(path); !target)
            return target.error();
        // The TIFF writer is given the composited image when JPEG compression dropped the alpha.
        ops::TVxTiffOut tiff;
        tiff.AssignImage(image);
        tiff.SetCompression(TiffCompressionOfItem(options.TiffCompress));
        // Quality holds the JPEG quality for JPEG, the zip level for Deflate, and 0 for the other
        // compressions.
        if (tiff.Compression == ops::TiffCompression::Jpeg)
            tiff.Quality = options.JPEGQuality;
        else if (tiff.Compression == ops::TiffCompression::Deflate)
            tiff.Quality = options.TiffZipLevel;
        else
            tiff.Quality = 0;
        // The TIFF writer has reported its failure through prompts, and Aborted tells the caller
        // not to report it again.
        if (!tiff.WriteTiff(path, prompts))
            return common::makeError(common::ErrorCode::Aborted, "cannot write.");
        return {};
    }
    case SaveType::Jpeg2000:
        // The alpha is passed as it is, and it is empty for an opaque picture.
        return common::writeBytesAtomically(path, common::encodeJp2(image, float(options.JPEG2000Rate), picture.alpha));
    }
    // Reached only for a value outside the ten enumerators.
    return common::makeError(common::ErrorCode::InvalidArgument, "save: unknown type");
}

} // namespace mosk
