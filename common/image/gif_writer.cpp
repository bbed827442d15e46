// SPDX-License-Identifier: MIT
#include "common/image/gif_writer.h"

#include "common/platform/files.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace common {

namespace {

using Bytes = std::vector<std::uint8_t>;

Error fail(ErrorCode code, const std::string& text)
{
    return makeError(code, "gif: " + text);
}

// Maps a giflib error code to an Error: running out of memory becomes TooLarge, like the bad_alloc
// paths in this file, and any other code becomes IoError with giflib's own text, or a generic text
// when GifErrorString gives none.
Error libraryError(int code)
{
    if (code == E_GIF_ERR_NOT_ENOUGH_MEM)
        return fail(ErrorCode::TooLarge, "out of memory");
    const char* text = GifErrorString(code);
    return fail(ErrorCode::IoError, text != nullptr ? text : "cannot write the data");
}

// giflib's output callback; a short count makes giflib report a write error,
// so no exception crosses the library.
int appendOutput(GifFileType* gif, const GifByteType* data, int length)
{
    // UserData is the Bytes vector handed to EGifOpen in encodeGif, so the encoded file grows in
    // that vector as giflib writes.
    auto* out = static_cast<Bytes*>(gif->UserData);
    // A zero or negative length appends nothing and reports 0 bytes written.
    if (length <= 0)
        return 0;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return length;
}

// Closes a handle left open on an error path; its error code is dropped because an earlier error
// is already being returned. encodeGif releases the handle before its own EGifCloseFile call, so
// no file is closed twice.
struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using MapHandle = std::unique_ptr<ColorMapObject, MapDeleter>;

// One pass over every pixel; an image whose pixels are all 0 gives 0.
int highestIndex(const TNkDIB& image)
{
    int highest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            highest = std::max(highest, int(image.pixel(x, y)));
    return highest;
}

// The colour table before padding: the palette, extended with black to
// every index the pixels use.
std::vector<std::uint32_t> usedColours(const TNkDIB& image)
{
    std::vector<std::uint32_t> colours = image.palette();
    // Example: a 16-entry palette with one pixel at index 20 needs 21 colours, so entries 16 to 20
    // are added as black (0).
    const std::size_t needed = std::size_t(highestIndex(image)) + 1;
    if (colours.size() < needed)
        colours.resize(needed, 0);
    return colours;
}

// Index of the transparent colour, appending it when there is room;
// NO_TRANSPARENT_COLOR when a full table lacks it.
int placeTransparent(std::vector<std::uint32_t>& colours, std::uint32_t colour)
{
    // The first equal entry wins, so a colour listed twice maps to the lower index.
    const auto match = std::find(colours.begin(), colours.end(), colour);
    if (match != colours.end())
        return int(match - colours.begin());
    // A GIF table holds at most 256 entries, so a full table cannot take the colour and the frame
    // is written without transparency.
    if (colours.size() >= 256)
        return NO_TRANSPARENT_COLOR;
    colours.push_back(colour);
    return int(colours.size() - 1);
}

// Power-of-two table of 2..256 entries; missing entries are black.
MapHandle makeColourMap(const std::vector<std::uint32_t>& colours)
{
    // Example: 21 colours doubles 2, 4, 8, 16, 32, giving a 32-entry table with 11 black entries;
    // zero, one or two colours still give the 2-entry minimum.
    int size = 2;
    while (std::size_t(size) < colours.size())
        size *= 2;
    std::vector<GifColorType> entries(std::size_t(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < colours.size(); ++i)
        entries[i] = {GifByteType(colours[i]), GifByteType(colours[i] >> 8), GifByteType(colours[i] >> 16)};
    // A null result from GifMakeMapObject is reported by writeFrame as out of memory.
    return MapHandle(GifMakeMapObject(size, entries.data()));
}

// Row order in the file: top to bottom, or for interlaced frames the four
// passes every 8th row from 0, every 8th from 4, every 4th from 2, every
// 2nd from 1.
std::vector<int> fileRowOrder(int height, bool interlace)
{
    // Example: an interlaced height of 10 gives rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    std::vector<int> rows;
    rows.reserve(std::size_t(height));
    if (!interlace) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    static constexpr std::array<std::pair<int, int>, 4> kPasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
    for (const auto& [start, step] : kPasses)
        for (int y = start; y < height; y += step)
            rows.push_back(y);
    return rows;
}

void indicesOfRow(const TNkDIB& image, int y, std::vector<GifPixelType>& line)
{
    // At 8 bits a scan line is already one index per byte and line holds exactly width bytes, so
    // the row is copied directly; 1- and 4-bit rows are unpacked pixel by pixel.
    if (image.bitCount() == 8) {
        std::memcpy(line.data(), image.scanLine(y), line.size());
        return;
    }
    for (int x = 0; x < image.width(); ++x)
        line[std::size_t(x)] = GifPixelType(image.pixel(x, y));
}

Result<void> writeFrame(GifFileType* gif, const TNkDIB& image, const GifWriteOptions& options)
{
    std::vector<std::uint32_t> colours = usedColours(image);
    // The top byte of the option is masked off so the lookup compares only the 0x00BBGGRR colour.
    const int transparent = options.transparentColour
        ? placeTransparent(colours, *options.transparentColour & 0xFFFFFF)
        : NO_TRANSPARENT_COLOR;
    const MapHandle map = makeColourMap(colours);
    if (!map)
        return fail(ErrorCode::TooLarge, "out of memory");

    // Graphics control extensions need GIF89a, so the version is raised only when one is written.
    if (transparent != NO_TRANSPARENT_COLOR)
        EGifSetGifVersion(gif, true);
    // The logical screen is the image size, the table goes in as the global colour map with its
    // BitsPerPixel (32 entries give 5), and the background index is 0.
    if (EGifPutScreenDesc(gif, image.width(), image.height(), map->BitsPerPixel, 0, map.get()) == GIF_ERROR)
        return libraryError(gif->Error);
    if (transparent != NO_TRANSPARENT_COLOR) {
        // Disposal unspecified, no user input, no delay; only the transparent index matters.
        const GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_ERROR)
            return libraryError(gif->Error);
    }
    // The frame sits at 0,0, covers the whole screen and has no local table, so every pixel
    // indexes the global table.
    if (EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), options.interlace, nullptr) == GIF_ERROR)
        return libraryError(gif->Error);

    // EGifPutLine takes the rows in file order, interlaced or not.
    std::vector<GifPixelType> line(std::size_t(image.width()));
    for (int y : fileRowOrder(image.height(), options.interlace)) {
        indicesOfRow(image, y, line);
        if (EGifPutLine(gif, line.data(), image.width()) == GIF_ERROR)
            return libraryError(gif->Error);
    }
    return {};
}

} // namespace

Result<std::vector<std::uint8_t>> encodeGif(const TNkDIB& image, const GifWriteOptions& options)
{
    // An image that is not indexed is refused as Unsupported before the empty check.
    if (!image.isIndexed())
        return fail(ErrorCode::Unsupported, "GIF format is for images of up to 8 bits");
    if (image.empty())
        return fail(ErrorCode::InvalidArgument, "empty image");
    try {
        Bytes out;
        int error = E_GIF_SUCCEEDED;
        // out is declared before gif, so it outlives the handle, whose closing still writes the
        // trailer through appendOutput into out.
        GifHandle gif(EGifOpen(&out, appendOutput, &error));
        if (!gif)
            return libraryError(error);
        // On a frame error the GifHandle deleter closes the file and the partial bytes are
        // discarded.
        if (Result<void> written = writeFrame(gif.get(), image, options); !written)
            return written.error();
        // Closing writes the trailer and frees the handle either way.
        if (EGifCloseFile(gif.release(), &error) == GIF_ERROR)
            return libraryError(error);
        return out;
    } catch (const std::bad_alloc&) {
        return fail(ErrorCode::TooLarge, "out of memory");
    }
}

Result<void> writeGifFile(const std::string& path, const TNkDIB& image, const GifWriteOptions& options)
{
    // Encoding happens before any write; its Result, failed or not, is handed to
    // writeBytesAtomically along with the "gif: " prefix.
    return writeBytesAtomically(path, encodeGif(image, options), "gif: ");
}

} // namespace common
