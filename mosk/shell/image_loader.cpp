/*
 * Reads an image file by choosing a reader from its lower-cased extension: PNG, JPEG, GIF and the
 * JP2 family have dedicated readers. Any other extension goes to the bitmap reader or to the Susie
 * plug-ins, as the fallback argument selects. Every reader's result becomes a LoadedImage, and
 * only the GIF path fills in the source bit depth. LoadWithPlugIns also reads bitmaps itself when
 * no plug-ins are given.
 */
#include "mosk/shell/image_loader.h"

#include "common/image/bmp_codec.h"
#include "common/image/gif_reader.h"
#include "common/image/jp2_reader.h"
#include "common/image/jpeg_reader.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "common/plugins/susie_loader.h"
#include "mosk/documents/document_caption.h"

#include <algorithm>
#include <cctype>

namespace mosk {

namespace {

std::string lowerExtension(const std::string& path)
{
    std::string base;
    std::string extension;
    // The comparisons below expect the leading dot, so "A.PNG" yields ".png".
    splitBaseName(path, base, extension);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

common::Result<LoadedImage> fromImage(common::Result<common::TNkDIB> read)
{
    // Errors pass through; otherwise sourceBitDepth keeps its -1.
    if (!read)
        return read.error();
    LoadedImage loaded;
    loaded.image = std::move(read).value();
    return loaded;
}

common::Result<LoadedImage> loadPng(const std::string& path)
{
    common::TPNGObject png;
    if (auto loaded = png.loadFromFile(path); !loaded)
        return loaded.error();
    LoadedImage result;
    // The loaded PNG object is moved into the conversion, which writes straight into the result's
    // image.
    if (auto converted = common::PngToImage(std::move(png), &result.image); !converted)
        return converted.error();
    return result;
}

} // namespace

common::Result<LoadedImage> LoadWithPlugIns(const std::string& path, const common::SusieLoader* plugIns)
{
    if (plugIns == nullptr) {
        // Without plug-ins the loader still reads bitmaps itself.
        if (lowerExtension(path) == ".bmp")
            return fromImage(common::readBmpFile(path));
        return common::makeError(common::ErrorCode::Unsupported, "spi: no plug-in reads " + fileNameOnly(path));
    }
    // With plug-ins, every extension, .bmp included, goes to them.
    return fromImage(plugIns->loadPicture(path));
}

common::Result<LoadedImage> LoadImageFile(const std::string& path, FallbackReader fallback,
                                          const common::SusieLoader* plugIns)
{
    const std::string extension = lowerExtension(path);
    if (extension == ".png")
        return loadPng(path);
    if (extension == ".jpg" || extension == ".jpeg")
        return fromImage(common::readJpegFile(path));
    if (extension == ".gif") {
        auto gif = common::readGifFile(path);
        if (!gif)
            return gif.error();
        LoadedImage loaded;
        loaded.image = std::move(gif->image);
        loaded.sourceBitDepth = gif->bitsPerPixel;
        return loaded;
    }
    if (extension == ".jp2" || extension == ".jpc" || extension == ".pnm" || extension == ".ras" ||
        extension == ".mis")
        return fromImage(common::readJp2FamilyFile(path));
    // The Bitmap fallback reads any remaining extension as a bitmap without consulting the
    // plug-ins.
    if (fallback == FallbackReader::Bitmap)
        return fromImage(common::readBmpFile(path));
    return LoadWithPlugIns(path, plugIns);
}

} // namespace mosk
