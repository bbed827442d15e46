// SPDX-License-Identifier: MIT
#include "common/image/image_loader.h"

#include "common/image/bmp_codec.h"
#include "common/image/gif_reader.h"
#include "common/image/jp2_reader.h"
#include "common/image/jpeg_reader.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "common/image/rgba_image.h"
#include "common/image/tiff_reader.h"
#include "common/platform/file_names.h"
#include "common/plugins/susie_loader.h"

#include <algorithm>
#include <cctype>

namespace common {

namespace {

// Wraps readers that yield only a TNkDIB: errors pass through unchanged, sourceBitDepth stays -1
// and alpha stays empty.
Result<LoadedImage> fromImage(Result<TNkDIB> read)
{
    if (!read)
        return read.error();
    LoadedImage loaded;
    loaded.image = std::move(read).value();
    return loaded;
}

// The PNG is loaded into a TPNGObject, which is then moved into PngToImage to fill result.image;
// the error of whichever step fails is returned.
Result<LoadedImage> loadPng(const std::string& path)
{
    TPNGObject png;
    if (auto loaded = png.loadFromFile(path); !loaded)
        return loaded.error();
    LoadedImage result;
    if (auto converted = PngToImage(std::move(png), &result.image); !converted)
        return converted.error();
    return result;
}

} // namespace

Result<LoadedImage> LoadWithPlugIns(const std::string& path, const SusieLoader* plugIns)
{
    // With no plug-ins loaded only ".bmp" can be read; any other file is Unsupported and the
    // message names it.
    if (plugIns == nullptr) {
        // Without plug-ins the loader still reads bitmaps itself.
        if (lowerExtension(path) == ".bmp")
            return fromImage(readBmpFile(path));
        return makeError(ErrorCode::Unsupported, "spi: no plug-in reads " + fileNameOnly(path));
    }
    std::vector<std::uint8_t> alpha;
    // The plug-in fills alpha beside the picture; it is kept only when the load succeeds.
    Result<LoadedImage> loaded = fromImage(plugIns->loadPicture(path, &alpha));
    if (loaded)
        loaded->alpha = std::move(alpha);
    return loaded;
}

Result<LoadedImage> LoadImageFile(const std::string& path, FallbackReader fallback,
                                          const SusieLoader* plugIns)
{
    // Extensions are compared in lower case, so "photo.PNG" takes the PNG path.
    const std::string extension = lowerExtension(path);
    if (extension == ".png")
        return loadPng(path);
    if (extension == ".jpg" || extension == ".jpeg")
        return fromImage(readJpegFile(path));
    if (extension == ".gif") {
        // GIF is the only format that sets sourceBitDepth, from the reader's bitsPerPixel; the
        // frame count and transparency fields are not carried over.
        auto gif = readGifFile(path);
        if (!gif)
            return gif.error();
        LoadedImage loaded;
        loaded.image = std::move(gif->image);
        loaded.sourceBitDepth = gif->bitsPerPixel;
        return loaded;
    }
    if (extension == ".tif" || extension == ".tiff") {
        // The TIFF result goes through RgbaColours into image, and alpha is left empty.
        auto tiff = readTiffFile(path);
        if (!tiff)
            return tiff.error();
        LoadedImage loaded;
        loaded.image = RgbaColours(*tiff);
        return loaded;
    }
    if (extension == ".jp2" || extension == ".jpc" || extension == ".pnm" || extension == ".pgm" ||
        extension == ".ppm" || extension == ".pbm" || extension == ".ras" || extension == ".mis") {
        // All these extensions reach readJp2PictureFile, which picks JPEG 2000 or PNM by content;
        // its opacity plane becomes alpha.
        Result<Jp2Picture> picture = readJp2PictureFile(path);
        if (!picture)
            return picture.error();
        LoadedImage loaded;
        loaded.image = std::move(picture->image);
        loaded.alpha = std::move(picture->alpha);
        return loaded;
    }
    // The Bitmap fallback reads every other extension as BMP; otherwise LoadWithPlugIns decides,
    // reading ".bmp" itself when plugIns is null.
    if (fallback == FallbackReader::Bitmap)
        return fromImage(readBmpFile(path));
    return LoadWithPlugIns(path, plugIns);
}

} // namespace common
