// SPDX-License-Identifier: MIT
#include "common/image/gif_reader.h"

#include "common/platform/files.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace common {

namespace {

// giflib keeps a descriptor and a copy of the local colour table of every
// frame it has seen, so the frame count bounds its memory.
constexpr int kMaxFrames = 20000;

// The size limit that readGifFile passes to readRegularFile, 2^30 bytes.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;

using Palette = std::vector<std::uint32_t>;

// Every error from this reader carries the "gif: " prefix, including messages that readGifFile
// passes on from readRegularFile.
Error fail(ErrorCode code, const std::string& text)
{
    return makeError(code, "gif: " + text);
}

// Holds the input that giflib reads through readSource. It lives on readGif's stack for the whole
// decode.
struct Source {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    bool hitEnd = false;  // a read asked for more than was left
};

// The giflib read callback. It copies as many of the requested bytes as remain and returns that
// count. A short count sets hitEnd, so libraryError can report Truncated instead of a generic read
// failure.
int readSource(GifFileType* gif, GifByteType* out, int length)
{
    auto* source = static_cast<Source*>(gif->UserData);
    if (length <= 0)
        return 0;
    const std::size_t left = source->bytes.size() - source->pos;
    const std::size_t n = std::min(left, std::size_t(length));
    if (n < std::size_t(length))
        source->hitEnd = true;
    if (n > 0)
        std::memcpy(out, source->bytes.data() + source->pos, n);
    source->pos += n;
    return int(n);
}

// Closes the giflib handle on every return path; the code the close reports is ignored.
struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// giflib reports a short read as a read failure; the source knows whether
// the data simply ran out.
Error libraryError(const Source& source, int code)
{
    // Maps giflib errors: a short read or an early end becomes Truncated, out of memory becomes
    // TooLarge, and anything else becomes BadFormat with giflib's message.
    if (source.hitEnd || code == D_GIF_ERR_EOF_TOO_SOON)
        return fail(ErrorCode::Truncated, "truncated data");
    if (code == D_GIF_ERR_NOT_ENOUGH_MEM)
        return fail(ErrorCode::TooLarge, "out of memory");
    const char* text = GifErrorString(code);
    return fail(ErrorCode::BadFormat, text != nullptr ? text : "damaged data");
}

Palette paletteOf(const ColorMapObject& map)
{
    Palette palette;
    const int count = std::clamp(map.ColorCount, 0, 256);
    for (int i = 0; i < count; ++i) {
        const GifColorType& c = map.Colors[i];
        palette.push_back(std::uint32_t(c.Red) | std::uint32_t(c.Green) << 8 | std::uint32_t(c.Blue) << 16);
    }
    return palette;
}

// Used when the file has no colour table at all. It makes evenly spaced greys; for example, bits 3
// gives 8 entries: 0, 36, 72, ..., 255 (i*255/7).
Palette grayRamp(int bits)
{
    const int count = 1 << std::clamp(bits, 1, 8);
    Palette palette;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t v = std::uint32_t(i * 255 / (count - 1));
        palette.push_back(v | v << 8 | v << 16);
    }
    return palette;
}

// The first frame: where it lands and its visible pixels.
struct Frame {
    int left = 0;  // screen position of pixels(0, 0)
    int top = 0;
    // When this is true, compose uses pixels directly as the result, because they then have
    // exactly the screen's size.
    bool covers = false;  // the visible part is the whole screen
    Palette local;  // empty: the frame has no local table
    int transparent = NO_TRANSPARENT_COLOR;
    TNkDIB pixels;  // 8-bit, no palette yet; may be empty when clipped away
};

// Reads and discards the current frame's compressed blocks, so that giflib is positioned at the
// next record.
Result<void> skipImageData(GifFileType* gif, const Source& source)
{
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
        return libraryError(source, gif->Error);
    while (block != nullptr)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return libraryError(source, gif->Error);
    return {};
}

// Decodes the frame whose descriptor giflib has just read, keeping the part
// inside the screen. Interlaced rows come in four passes: every 8th row from
// 0, every 8th from 4, every 4th from 2, every 2nd from 1.
Result<void> decodeFrame(GifFileType* gif, const Source& source, Frame& frame)
{
    // Clips the frame to the logical screen. Example: on a 100x100 screen, a frame with Left -10
    // and Width 50 gives x0 0 and x1 40, and each line is copied from offset x0 - Left = 10.
    const GifImageDesc& desc = gif->Image;
    const int x0 = std::max(desc.Left, 0);
    const int y0 = std::max(desc.Top, 0);
    const int x1 = std::min(desc.Left + desc.Width, gif->SWidth);
    const int y1 = std::min(desc.Top + desc.Height, gif->SHeight);
    frame.left = x0;
    frame.top = y0;
    // A frame entirely off screen keeps empty pixels and covers false, but its data must still be
    // consumed.
    if (x1 <= x0 || y1 <= y0)
        return skipImageData(gif, source);
    frame.covers = x0 == 0 && y0 == 0 && x1 == gif->SWidth && y1 == gif->SHeight;
    frame.pixels = TNkDIB(x1 - x0, y1 - y0, 8);

    // Each decoded line holds the frame's full width, including clipped parts. Every line is read
    // from giflib, even one outside the screen, so that the data is consumed in order.
    std::vector<GifPixelType> line(std::size_t(desc.Width));
    static constexpr std::array<int, 4> kPassStart{0, 4, 2, 1};
    static constexpr std::array<int, 4> kPassStep{8, 8, 4, 2};
    int pass = 0;
    int row = 0;
    for (int i = 0; i < desc.Height; ++i) {
        if (desc.Interlace) {
            // Example for height 5: rows arrive in the order 0, 4, 2, 1, 3. Stopping at pass 3
            // keeps the index inside both arrays.
            while (row >= desc.Height && pass < 3) {
                ++pass;
                row = kPassStart[std::size_t(pass)];
            }
        } else {
            row = i;
        }
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
            return libraryError(source, gif->Error);
        // Rows outside the screen are read but dropped.
        const int y = desc.Top + row;
        if (y >= y0 && y < y1)
            std::memcpy(frame.pixels.scanLine(y - y0), line.data() + (x0 - desc.Left), std::size_t(x1 - x0));
        if (desc.Interlace)
            row += kPassStep[std::size_t(pass)];
    }
    return {};
}

// Index of the colour in palette nearest to colour (squared RGB distance).
int nearestEntry(const Palette& palette, std::uint32_t colour)
{
    // Ties keep the lower index. A distance is at most 3*255^2, which fits a long. An empty
    // palette yields 0.
    int best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        long distance = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const long d = long((palette[i] >> shift) & 0xFF) - long((colour >> shift) & 0xFF);
            distance += d * d;
        }
        if (bestDistance < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

// Which indices occur among the frame's visible pixels.
std::array<bool, 256> indicesIn(const TNkDIB& pixels)
{
    // The pixels are 8-bit, so every index lands in the 256 flags.
    std::array<bool, 256> present{};
    for (int y = 0; y < pixels.height(); ++y) {
        const std::uint8_t* p = pixels.scanLine(y);
        for (int x = 0; x < pixels.width(); ++x)
            present[p[x]] = true;
    }
    return present;
}

// Puts the background colour of the global table into the local palette;
// returns its index there. used: indices the drawn pixels need.
int placeBackground(Palette& palette, std::uint32_t colour, const std::array<bool, 256>& used)
{
    // Tries in order: an exact match, then an append while the palette has fewer than 256 entries,
    // then reuse of an index that no drawn pixel needs, and finally the nearest existing colour.
    const auto match = std::find(palette.begin(), palette.end(), colour);
    if (match != palette.end())
        return int(match - palette.begin());
    if (palette.size() < 256) {
        palette.push_back(colour);
        return int(palette.size() - 1);
    }
    // compose has cleared the transparent index from used, so that slot can be reused; its pixels
    // are shown as background anyway.
    const auto unused = std::find(used.begin(), used.end(), false);
    if (unused != used.end()) {
        const int index = int(unused - used.begin());
        palette[std::size_t(index)] = colour;
        return index;
    }
    return nearestEntry(palette, colour);
}

// Builds the single-frame result on the logical screen: it picks the palette, fits the background
// colour in, and fills the clear mask.
GifImage compose(const GifFileType& gif, Frame& frame, int bitsPerPixel)
{
    const int transparent = frame.transparent;
    std::array<bool, 256> used = indicesIn(frame.pixels);
    // The background is visible wherever the frame leaves part of the screen uncovered, or where
    // transparent pixels occur.
    bool backgroundShows = !frame.covers;
    if (transparent >= 0 && transparent < 256) {
        backgroundShows = backgroundShows || used[std::size_t(transparent)];
        // Transparent pixels never show their own index, so that index needs no palette entry.
        used[std::size_t(transparent)] = false;
    }

    // Tables hold at least two entries, so empty means none.
    const Palette global = gif.SColorMap != nullptr ? paletteOf(*gif.SColorMap) : Palette{};
    // A background index outside the global table falls back to 0.
    int background = 0;
    if (gif.SBackGroundColor >= 0 && std::size_t(gif.SBackGroundColor) < global.size())
        background = gif.SBackGroundColor;

    Palette palette;
    // The palette is the local table, with the background colour moved into it only when the
    // background shows. Otherwise it is the global table, and failing that a grey ramp from
    // SColorResolution.
    if (!frame.local.empty()) {
        palette = frame.local;
        if (!global.empty() && backgroundShows)
            background = placeBackground(palette, global[std::size_t(background)], used);
    } else if (!global.empty()) {
        palette = global;
    } else {
        palette = grayRamp(gif.SColorResolution);
    }

    // Damaged files may use indices beyond their table.
    int highest = background;
    // Finds the largest index that the background or any visible pixel needs. Example: background
    // 3 and pixels up to 200 pad the palette with black to 201 entries.
    for (int i = 255; i > highest; --i)
        if (used[std::size_t(i)]) {
            highest = i;
            break;
        }
    if (std::size_t(highest) >= palette.size())
        palette.resize(std::size_t(highest) + 1, 0);

    GifImage result;
    result.bitsPerPixel = bitsPerPixel;
    // Only an index in 0..255 counts as a transparent key.
    const bool keyed = transparent >= 0 && transparent < 256;
    if (keyed) {
        result.transparentIndex = transparent;
        // One byte per screen pixel, row by row. When the frame does not cover the screen, every
        // byte starts at 1, because only drawn pixels become opaque.
        result.clear.assign(std::size_t(gif.SWidth) * std::size_t(gif.SHeight), frame.covers ? 0 : 1);
    }
    // A covering frame has the screen's size, so (x, y) indexes the clear mask directly.
    // Transparent pixels take the background index and are marked clear.
    if (frame.covers) {
        result.image = std::move(frame.pixels);
        if (keyed) {
            for (int y = 0; y < result.image.height(); ++y) {
                std::uint8_t* p = result.image.scanLine(y);
                for (int x = 0; x < result.image.width(); ++x)
                    if (p[x] == std::uint8_t(transparent)) {
                        result.clear[std::size_t(y) * std::size_t(gif.SWidth) + std::size_t(x)] = 1;
                        p[x] = std::uint8_t(background);
                    }
            }
        }
    } else {
        // The canvas gets the background index everywhere; the fill is skipped for index 0 because
        // the image already holds zeros.
        result.image = TNkDIB(gif.SWidth, gif.SHeight, 8);  // zero-filled
        for (int y = 0; background != 0 && y < gif.SHeight; ++y)
            std::memset(result.image.scanLine(y), background, std::size_t(gif.SWidth));
        for (int y = 0; y < frame.pixels.height(); ++y) {
            const std::uint8_t* from = frame.pixels.scanLine(y);
            std::uint8_t* to = result.image.scanLine(frame.top + y) + frame.left;
            for (int x = 0; x < frame.pixels.width(); ++x) {
                // Transparent pixels are not copied, so the background shows there, and only
                // copied pixels are marked opaque.
                if (int(from[x]) != transparent)
                    to[x] = from[x];
                if (keyed && int(from[x]) != transparent)
                    result.clear[std::size_t(frame.top + y) * std::size_t(gif.SWidth) + std::size_t(frame.left + x)] =
                        0;
            }
        }
    }
    result.image.setPalette(std::move(palette));
    return result;
}

// Screen and frame sizes are checked against TNkDIB's limits before anything is allocated. The
// product is formed in 64 bits.
bool tooLarge(std::int64_t width, std::int64_t height)
{
    return width > TNkDIB::kMaxSide || height > TNkDIB::kMaxSide || width * height > TNkDIB::kMaxPixels;
}

Result<GifImage> readAll(GifFileType* gif, const Source& source)
{
    // The screen size is checked first, since compose allocates a canvas and a mask of this size.
    if (gif->SWidth <= 0 || gif->SHeight <= 0)
        return fail(ErrorCode::BadFormat, "empty logical screen");
    if (tooLarge(gif->SWidth, gif->SHeight))
        return fail(ErrorCode::TooLarge, "logical screen too large");

    // Becomes the largest depth among the global table and every local table. If there is no table
    // at all, SColorResolution is used instead.
    int bitsPerPixel = gif->SColorMap != nullptr ? gif->SColorMap->BitsPerPixel : 0;
    bool anyTable = gif->SColorMap != nullptr;
    std::optional<Frame> first;
    // The last graphic control extension before the first image decides transparency; later ones
    // are ignored.
    int transparent = NO_TRANSPARENT_COLOR;  // from the control extension before the first frame
    int frames = 0;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return libraryError(source, gif->Error);
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return libraryError(source, gif->Error);
            GraphicsControlBlock control{};
            // A graphic control block holds 4 data bytes; block[0] is its length, so the data
            // starts at block+1.
            if (!first && code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4
                && DGifExtensionToGCB(4, block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            // The remaining sub-blocks must be read, or the next record type would be read from
            // the wrong place.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return libraryError(source, gif->Error);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return fail(ErrorCode::BadFormat, "unknown record");

        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return libraryError(source, gif->Error);
        // Every image descriptor counts, so a file with more than kMaxFrames of them fails even
        // though only the first is decoded.
        if (++frames > kMaxFrames)
            return fail(ErrorCode::TooLarge, "too many frames");
        const GifImageDesc& desc = gif->Image;
        if (desc.Width < 0 || desc.Height < 0 || tooLarge(desc.Width, desc.Height))
            return fail(ErrorCode::TooLarge, "frame too large");
        if (desc.ColorMap != nullptr) {
            bitsPerPixel = std::max(bitsPerPixel, desc.ColorMap->BitsPerPixel);
            anyTable = true;
        }
        // For later frames, only the count and the table depth are kept; their pixel data is
        // skipped.
        if (first) {
            if (Result<void> skipped = skipImageData(gif, source); !skipped)
                return skipped.error();
            continue;
        }
        first.emplace();
        first->transparent = transparent;
        if (desc.ColorMap != nullptr)
            first->local = paletteOf(*desc.ColorMap);
        if (Result<void> decoded = decodeFrame(gif, source, *first); !decoded)
            return decoded.error();
    }
    if (!first)
        return fail(ErrorCode::BadFormat, "no image");
    if (!anyTable)
        bitsPerPixel = gif->SColorResolution;
    Result<GifImage> composed = compose(*gif, *first, bitsPerPixel);
    // frames reports the number of image descriptors, not the number of frames decoded.
    if (composed)
        composed->frames = frames;
    return composed;
}

} // namespace

// An std::bad_alloc thrown by allocations in this code becomes TooLarge. The handle is destroyed
// during unwinding, so giflib's file is still closed. When DGifOpen fails, error holds its code.
Result<GifImage> readGif(std::span<const std::uint8_t> bytes)
{
    Source source{bytes};
    int error = D_GIF_SUCCEEDED;
    try {
        const GifHandle gif(DGifOpen(&source, readSource, &error));
        if (!gif)
            return libraryError(source, error);
        return readAll(gif.get(), source);
    } catch (const std::bad_alloc&) {
        return fail(ErrorCode::TooLarge, "out of memory");
    }
}

// The error code from readRegularFile is kept, and its message gets the "gif: " prefix.
Result<GifImage> readGifFile(const std::string& path)
{
    auto bytes = readRegularFile(path, kMaxFileBytes);
    if (!bytes)
        return fail(bytes.error().code, bytes.error().message);
    return readGif(*bytes);
}

} // namespace common
