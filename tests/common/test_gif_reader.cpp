// SPDX-License-Identifier: MIT
#include "common/image/gif_reader.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gif_lib.h>

using common::ErrorCode;
using common::GifImage;
using common::TNkDIB;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Colours = std::vector<std::uint32_t>;  // 0x00BBGGRR, a power of two entries

// One image descriptor plus its raster as encode writes it; pixels stay in top-row-first order
// even when interlace is set, because encode reorders the rows itself.
struct Frame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    Colours local;  // empty: none
    bool interlace = false;
    // A negative value means no graphics control extension is written; zero or more is written as
    // the transparent index in one placed just before this frame.
    int transparent = -1;
    std::vector<std::uint8_t> pixels;  // width * height, top row first
};

// Logical screen as encode writes it; background is an index into global, and frames are written
// in vector order.
struct GifFile {
    int width = 0;
    int height = 0;
    int background = 0;
    Colours global;  // empty: none
    std::vector<Frame> frames;
};

// Packs to the 0x00BBGGRR layout used by Colours and by the palettes being compared, e.g. rgb(1,
// 2, 3) is 0x030201.
std::uint32_t rgb(int r, int g, int b)
{
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16;
}

// count distinct colours.
Colours ramp(int count)
{
    // Red equals i, so entries are distinct for any count up to 256; ramp(4) has red 0..3 and
    // green 255..252.
    Colours colours;
    for (int i = 0; i < count; ++i)
        colours.push_back(rgb(i, 255 - i, (i * 7) & 0xFF));
    return colours;
}

// Turns packed colours back into giflib's red, green and blue entries. A null result from
// GifMakeMapObject becomes an exception, so a bad table size stops the test instead of writing a
// file without that table. The caller frees the map.
ColorMapObject* makeMap(const Colours& colours)
{
    std::vector<GifColorType> entries;
    for (std::uint32_t c : colours)
        entries.push_back({GifByteType(c), GifByteType(c >> 8), GifByteType(c >> 16)});
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), entries.data());
    if (map == nullptr)
        throw std::invalid_argument("colour table size must be a power of two");
    return map;
}

// Output callback given to EGifOpen in encode; UserData is the Bytes vector passed there.
// Returning the full length tells giflib every byte was stored.
int appendBytes(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Stored row order of an interlaced frame.
std::vector<int> interlacedRows(int height)
{
    // Four GIF interlace passes: every 8th row from 0, every 8th from 4, every 4th from 2, every
    // 2nd from 1. Height 10 gives 0,8 then 4 then 2,6 then 1,3,5,7,9.
    std::vector<int> rows;
    for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
        for (int y = start; y < height; y += step)
            rows.push_back(y);
    return rows;
}

// Builds a GIF in memory in the order the format needs: screen descriptor with optional global
// table, then for each frame an optional control extension, the image descriptor and its rows. The
// bytes are complete only after EGifCloseFile writes the trailer.
Bytes encode(const GifFile& file)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendBytes, &error);
    if (gif == nullptr)
        throw std::runtime_error("EGifOpen failed");
    // Turns any GIF_ERROR status into an exception carrying giflib's own message, so the failing
    // call shows in the test output.
    const auto check = [&](int status) {
        if (status == GIF_ERROR)
            throw std::runtime_error(std::string("giflib: ") + GifErrorString(gif->Error));
    };
    // Asks giflib for the GIF89a version, which the graphics control extension written for
    // transparent frames needs.
    EGifSetGifVersion(gif, true);
    // An empty Colours gives a null map, so the screen descriptor says there is no global table;
    // the map is freed once the descriptor has been written.
    ColorMapObject* global = file.global.empty() ? nullptr : makeMap(file.global);
    check(EGifPutScreenDesc(gif, file.width, file.height, 8, file.background, global));
    GifFreeMapObject(global);
    for (const Frame& frame : file.frames) {
        if (frame.transparent >= 0) {
            // Fields are disposal, user-input flag, delay and transparent index; only the
            // transparent index matters to the reader tests.
            const GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, frame.transparent};
            GifByteType extension[4];
            const std::size_t length = EGifGCBToExtension(&control, extension);
            check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension));
        }
        ColorMapObject* local = frame.local.empty() ? nullptr : makeMap(frame.local);
        check(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace, local));
        GifFreeMapObject(local);
        // Identity order unless interlaced; then rows are sent in pass order, so frame.pixels
        // stays top-first while the file holds rows as interlacing stores them.
        std::vector<int> order(std::size_t(frame.height));
        for (int y = 0; y < frame.height; ++y)
            order[std::size_t(y)] = y;
        if (frame.interlace)
            order = interlacedRows(frame.height);
        for (int y : order) {
            // The row is copied into its own buffer because EGifPutLine takes a non-const pointer.
            std::vector<GifPixelType> line(frame.pixels.begin() + y * frame.width,
                frame.pixels.begin() + (y + 1) * frame.width);
            check(EGifPutLine(gif, line.data(), frame.width));
        }
    }
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        throw std::runtime_error("EGifCloseFile failed");
    return out;
}

// index is called with x varying fastest, so pixels come out row-major; each value is cut to 8
// bits.
Frame fullFrame(int width, int height, const std::function<int(int, int)>& index)
{
    Frame frame;
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.pixels.push_back(std::uint8_t(index(x, y)));
    return frame;
}

// Maps screen coordinates to the frame's own raster; callers check insideFrame first, or the index
// falls outside pixels.
int frameIndex(const Frame& frame, int x, int y)
{
    return frame.pixels[std::size_t((y - frame.top) * frame.width + (x - frame.left))];
}

bool insideFrame(const Frame& frame, int x, int y)
{
    return x >= frame.left && x < frame.left + frame.width && y >= frame.top && y < frame.top + frame.height;
}

// Unwraps a successful read or throws readGif's message, so the failing test reports the reader's
// own text.
GifImage readOk(const Bytes& bytes)
{
    common::Result<GifImage> result = common::readGif(bytes);
    if (!result)
        throw std::runtime_error(result.error().message);
    return std::move(result).value();
}

// Every screen pixel shows the frame's colour where the frame draws, the
// background colour elsewhere.
void expectComposed(const GifImage& gif, const GifFile& file, std::uint32_t background)
{
    // Only the first frame is checked. The expected colour uses the local table when there is one,
    // else the global table. Comparing colorAt rather than raw indices keeps the check valid when
    // the reader changes the palette, for example by appending the background colour.
    const Frame& frame = file.frames.front();
    const Colours& table = frame.local.empty() ? file.global : frame.local;
    ASSERT_EQ(gif.image.bitCount(), 8);
    ASSERT_EQ(gif.image.width(), file.width);
    ASSERT_EQ(gif.image.height(), file.height);
    for (int y = 0; y < file.height; ++y)
        for (int x = 0; x < file.width; ++x) {
            const bool drawn = insideFrame(frame, x, y) && frameIndex(frame, x, y) != frame.transparent;
            const std::uint32_t want = drawn ? table[std::size_t(frameIndex(frame, x, y))] : background;
            ASSERT_EQ(gif.image.colorAt(x, y), want) << x << "," << y;
        }
}

TEST(GifReader, GlobalTableKeepsIndicesAndPalette)
{
    // A 16-entry table should report 4 bits per pixel, while the image itself is always 8 bits per
    // pixel, with indices and palette kept as written.
    GifFile file{12, 7, 3, ramp(16), {fullFrame(12, 7, [](int x, int y) { return (x * 3 + y) % 16; })}};
    const GifImage gif = readOk(encode(file));
    EXPECT_EQ(gif.bitsPerPixel, 4);
    ASSERT_EQ(gif.image.bitCount(), 8);
    EXPECT_EQ(gif.image.palette(), file.global);
    for (int y = 0; y < file.height; ++y)
        for (int x = 0; x < file.width; ++x)
            ASSERT_EQ(int(gif.image.pixel(x, y)), frameIndex(file.frames[0], x, y)) << x << "," << y;
}

TEST(GifReader, BitsPerPixelIsTheLargestColourTable)
{
    struct Case {
        int global;       // entries; 0 for none
        int firstLocal;   // 0 for none
        int secondLocal;  // 0: no second frame
        int bits;
    };
    // Expected bits are log2 of the largest table in the file. For example, {128, 8, 0} gives 7,
    // since the global 128 beats the local 8. {4, 0, 64} gives 6 from the second frame's local
    // table, even though that frame is not drawn.
    for (const Case& c : {Case{2, 0, 0, 1}, Case{16, 0, 0, 4}, Case{32, 0, 0, 5}, Case{256, 0, 0, 8},
             Case{0, 64, 0, 6}, Case{128, 8, 0, 7}, Case{4, 0, 64, 6}}) {
        SCOPED_TRACE(testing::Message() << c.global << " " << c.firstLocal << " " << c.secondLocal);
        // Pixels use only indices 0 and 1, which every table size tried here can hold.
        GifFile file{4, 4, 0, c.global ? ramp(c.global) : Colours{}, {fullFrame(4, 4, [](int x, int) { return x % 2; })}};
        if (c.firstLocal)
            file.frames[0].local = ramp(c.firstLocal);
        if (c.secondLocal) {
            file.frames.push_back(fullFrame(2, 2, [](int, int) { return 1; }));
            file.frames[1].local = ramp(c.secondLocal);
        }
        const GifImage gif = readOk(encode(file));
        EXPECT_EQ(gif.bitsPerPixel, c.bits);
        EXPECT_EQ(gif.image.bitCount(), 8);
    }
}

TEST(GifReader, SmallerFrameIsDrawnAtItsOffsetOverTheBackground)
{
    // A 4 x 3 frame at (3, 2) on a 10 x 8 screen; every uncovered pixel must hold index 5, the
    // background, because the global table is kept as the palette.
    GifFile file{10, 8, 5, ramp(8), {fullFrame(4, 3, [](int x, int y) { return (x + y) % 5; })}};
    file.frames[0].left = 3;
    file.frames[0].top = 2;
    const GifImage gif = readOk(encode(file));
    EXPECT_EQ(gif.image.palette(), file.global);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const int want = insideFrame(file.frames[0], x, y) ? frameIndex(file.frames[0], x, y) : 5;
            ASSERT_EQ(int(gif.image.pixel(x, y)), want) << x << "," << y;
        }
}

TEST(GifReader, FramePartlyOutsideTheScreenIsClipped)
{
    // A 6 x 5 frame at (7, 6) reaches (13, 11) on a 10 x 8 screen, so only its 3 x 2 top-left
    // corner may show; the rest of the screen is global entry 1, the background.
    GifFile file{10, 8, 1, ramp(8), {fullFrame(6, 5, [](int x, int y) { return 2 + (x + y) % 6; })}};
    file.frames[0].left = 7;
    file.frames[0].top = 6;
    const GifImage gif = readOk(encode(file));
    expectComposed(gif, file, file.global[1]);
}

TEST(GifReader, TransparentPixelsShowTheBackground)
{
    // Once over the whole screen, once at an offset.
    for (const int offset : {0, 2}) {
        SCOPED_TRACE(offset);
        // The frame shrinks with the offset so it still ends at the screen edge; with offset 2 it
        // is 7 x 4 at (2, 2). Index 0 is transparent, and (x * y) % 8 is 0 along the frame's first
        // row and column, so those pixels show background index 2.
        GifFile file{9, 6, 2, ramp(8), {fullFrame(9 - offset, 6 - offset, [](int x, int y) { return (x * y) % 8; })}};
        file.frames[0].left = offset;
        file.frames[0].top = offset;
        file.frames[0].transparent = 0;
        const GifImage gif = readOk(encode(file));
        EXPECT_EQ(gif.image.palette(), file.global);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool drawn = insideFrame(file.frames[0], x, y) && frameIndex(file.frames[0], x, y) != 0;
                ASSERT_EQ(int(gif.image.pixel(x, y)), drawn ? frameIndex(file.frames[0], x, y) : 2) << x << "," << y;
            }
    }
}

TEST(GifReader, InterlacedFrameIsDeinterlaced)
{
    // Checks the helper itself first, since encode depends on this order to write interlaced
    // frames.
    EXPECT_EQ(interlacedRows(10), (std::vector<int>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
    // Small heights leave later passes empty: height 1 has only row 0 in the first pass, and
    // height 3 has nothing in the second pass.
    for (const int height : {1, 2, 3, 5, 10, 17}) {
        SCOPED_TRACE(height);
        GifFile file{3, height, 0, ramp(32), {fullFrame(3, height, [](int x, int y) { return (y + x) % 32; })}};
        file.frames[0].interlace = true;
        const GifImage gif = readOk(encode(file));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3; ++x)
                ASSERT_EQ(int(gif.image.pixel(x, y)), (y + x) % 32) << x << "," << y;
    }
}

TEST(GifReader, OnlyTheFirstFrameOfAnAnimationIsDrawn)
{
    // The second frame covers the whole screen with index 3, and the third frame is small and uses
    // transparency. The result must equal the first frame decoded alone, so neither later frame
    // can leak into the image.
    GifFile file{6, 6, 0, ramp(4), {fullFrame(6, 6, [](int x, int) { return x % 3; })}};
    file.frames.push_back(fullFrame(6, 6, [](int, int) { return 3; }));
    file.frames.push_back(fullFrame(2, 2, [](int, int) { return 1; }));
    file.frames[2].left = 1;
    file.frames[2].top = 1;
    file.frames[2].transparent = 2;

    const GifImage animated = readOk(encode(file));
    file.frames.resize(1);
    EXPECT_EQ(animated.image, readOk(encode(file)).image);
}

// Frame with a local colour table; the background colour comes from the
// global table when there is one.
struct LocalCase {
    // Used as the test's printed name and parameter suffix.
    const char* name;
    Colours global;
    int background;
    Frame frame;
    int side;  // of the square screen
    // Expected size of the output palette, which shows whether the reader appended or reused an
    // entry for the background.
    std::size_t paletteSize;
};

// Lets googletest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const LocalCase& c, std::ostream* out)
{
    *out << c.name;
}

// Takes the frame by value so the shared constants below stay unchanged; the same offset is used
// for left and top.
Frame withLocal(Frame frame, Colours local, int offset = 0, int transparent = -1)
{
    frame.local = std::move(local);
    frame.left = offset;
    frame.top = offset;
    frame.transparent = transparent;
    return frame;
}

// kSmall and kCover use indices 0..3 only, and kCover fills a 6 x 6 screen. kEveryIndex uses each
// of the 256 indices exactly once.
const Frame kSmall = fullFrame(3, 3, [](int x, int y) { return (x + 2 * y) % 4; });
const Frame kCover = fullFrame(6, 6, [](int x, int y) { return (x + 2 * y) % 4; });
const Frame kEveryIndex = fullFrame(16, 16, [](int x, int y) { return y * 16 + x; });
// 256 entries; the global background colour is not among them.
Colours fullTable()
{
    // Red and green equal i and blue is 0, so kGlobal2's rgb(1, 2, 3) background never matches an
    // entry.
    Colours colours;
    for (int i = 0; i < 256; ++i)
        colours.push_back(rgb(i, i, 0));
    return colours;
}

class GifLocalTable : public testing::TestWithParam<LocalCase> {};

TEST_P(GifLocalTable, FrameColoursAndBackgroundComeOutRight)
{
    const LocalCase& c = GetParam();
    const GifFile file{c.side, c.side, c.background, c.global, {c.frame}};
    const GifImage gif = readOk(encode(file));
    EXPECT_EQ(gif.image.palette().size(), c.paletteSize);
    // Without a global table the expected background is local entry 0; otherwise it is the global
    // entry at the background index.
    const std::uint32_t background = c.global.empty() ? c.frame.local[0] : c.global[std::size_t(c.background)];
    expectComposed(gif, file, background);
}

const Colours kLocal4 = {rgb(10, 20, 30), rgb(200, 0, 0), rgb(0, 200, 0), rgb(0, 0, 200)};
const Colours kGlobal2 = {rgb(1, 2, 3), rgb(0, 200, 0)};  // entry 1 is also local entry 2

// Screens that show the background get 5 entries when its colour is missing from kLocal4.
// background_matches_local_entry stays at 4 because global entry 1 equals local entry 2. Full
// tables stay at 256: kSmall leaves indices 4..255 unused, and kEveryIndex's transparent entry 7
// is never drawn.
INSTANTIATE_TEST_SUITE_P(Cases, GifLocalTable,
    testing::Values(LocalCase{"local_only_covering", {}, 0, withLocal(kCover, kLocal4), 6, 4},
        LocalCase{"local_only_offset", {}, 0, withLocal(kSmall, kLocal4, 2), 6, 4},
        LocalCase{"background_hidden", kGlobal2, 0, withLocal(kCover, kLocal4), 6, 4},
        LocalCase{"background_matches_local_entry", kGlobal2, 1, withLocal(kSmall, kLocal4, 1), 6, 4},
        LocalCase{"background_appended", kGlobal2, 0, withLocal(kSmall, kLocal4, 1), 6, 5},
        LocalCase{"background_through_transparency", kGlobal2, 0, withLocal(kCover, kLocal4, 0, 3), 6, 5},
        LocalCase{"full_table_reuses_an_unused_entry", kGlobal2, 0, withLocal(kSmall, fullTable(), 2), 6, 256},
        LocalCase{"full_table_reuses_the_transparent_entry", kGlobal2, 0,
            withLocal(kEveryIndex, fullTable(), 0, 7), 16, 256}),
    [](const testing::TestParamInfo<LocalCase>& info) { return std::string(info.param.name); });

TEST(GifReader, LocalTableKeepsItsIndicesWhenTheBackgroundIsHidden)
{
    // The background is covered, so palette and indices must be the local table's own, unchanged.
    const GifFile file{6, 6, 0, kGlobal2, {withLocal(kCover, kLocal4)}};
    const GifImage gif = readOk(encode(file));
    EXPECT_EQ(gif.image.palette(), kLocal4);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(int(gif.image.pixel(x, y)), frameIndex(kCover, x, y));
}

TEST(GifReader, FullLocalTableUsingEveryEntryTakesTheNearestColourForTheBackground)
{
    // 16 x 16 frame uses all 256 entries; the screen row below it needs the
    // background, pure blue-ish (0, 0, 90), nearest to local entry 0 (0, 0, 0).
    const Frame every = fullFrame(16, 16, [](int x, int y) { return y * 16 + x; });
    // Background is global entry 0; the 256-entry table has no free slot, so the palette stays
    // fullTable and row 16 takes the nearest entry.
    const GifFile file{16, 17, 0, {rgb(0, 0, 90), rgb(1, 1, 1)}, {withLocal(every, fullTable())}};
    const GifImage gif = readOk(encode(file));
    EXPECT_EQ(gif.image.palette(), fullTable());
    for (int x = 0; x < 16; ++x)
        ASSERT_EQ(gif.image.pixel(x, 16), 0u);
}

TEST(GifReader, FileWithoutColourTablesGetsAGrayRamp)
{
    // Written with a 4-entry global table, which is then cut out; the screen
    // descriptor keeps a colour resolution of 3 bits.
    Bytes bytes = encode({5, 2, 0, ramp(4), {fullFrame(5, 2, [](int x, int) { return x % 4; })}});
    bytes[10] = (3 - 1) << 4;
    bytes.erase(bytes.begin() + 13, bytes.begin() + 13 + 4 * 3);

    const GifImage gif = readOk(bytes);
    // With no table anywhere, the reader builds an 8-entry gray ramp from the 3-bit resolution,
    // black at 0 and white at 7; index 3 at (3, 1) comes from x % 4.
    EXPECT_EQ(gif.bitsPerPixel, 3);
    ASSERT_EQ(gif.image.palette().size(), 8u);
    EXPECT_EQ(gif.image.palette()[0], rgb(0, 0, 0));
    EXPECT_EQ(gif.image.palette()[7], rgb(255, 255, 255));
    EXPECT_EQ(gif.image.pixel(3, 1), 3u);
}

TEST(GifReader, IndicesBeyondTheTableGetBlackEntries)
{
    // Pixels use indices 0..3 but the global table is cut down to 2 entries.
    Bytes bytes = encode({4, 1, 0, ramp(4), {fullFrame(4, 1, [](int x, int) { return x; })}});
    // Keeping the upper bits and setting the size field to 0 declares a 2-entry table, and the
    // last two of the four entries are removed. Pixels 2 and 3 then point past the table, so the
    // palette is padded with black to 4 entries and index 3 is kept.
    bytes[10] = std::uint8_t((bytes[10] & 0xF8) | 0);
    bytes.erase(bytes.begin() + 13 + 2 * 3, bytes.begin() + 13 + 4 * 3);

    const GifImage gif = readOk(bytes);
    EXPECT_EQ(gif.image.palette(), (Colours{ramp(4)[0], ramp(4)[1], 0, 0}));
    EXPECT_EQ(gif.image.pixel(3, 0), 3u);
}

TEST(GifReader, TruncatedFilesAreErrors)
{
    // The transparent index adds a control extension before the first frame, so the cuts below can
    // land inside it.
    GifFile file{20, 20, 0, ramp(16), {fullFrame(20, 20, [](int x, int y) { return (x * y + x) % 16; })}};
    file.frames[0].transparent = 1;
    file.frames.push_back(fullFrame(5, 5, [](int x, int) { return x; }));
    const Bytes bytes = encode(file);
    // In the signature, the screen descriptor, the colour table, the control
    // extension, the first frame's data, the second frame, and only the
    // trailer missing.
    for (const std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(9), std::size_t(30),
             std::size_t(13 + 48 + 3), std::size_t(13 + 48 + 8 + 14), bytes.size() - 20, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        const common::Result<GifImage> gif = common::readGif(std::span(bytes).first(cut));
        ASSERT_FALSE(gif.ok());
        EXPECT_EQ(gif.error().code, ErrorCode::Truncated) << gif.error().message;
        // Each error message must start with "gif: ".
        EXPECT_EQ(gif.error().message.rfind("gif: ", 0), 0u) << gif.error().message;
    }
}

TEST(GifReader, MalformedFilesAreErrors)
{
    const Bytes good = encode({4, 4, 0, ramp(4), {fullFrame(4, 4, [](int x, int) { return x; })}});
    // 13 bytes of header and screen descriptor plus a 4-entry table; the image descriptor then
    // starts with ','.
    const std::size_t imageStart = 13 + 4 * 3;
    ASSERT_EQ(good[imageStart], ',');

    Bytes notGif = good;
    notGif[0] = 'J';
    Bytes noImage(good.begin(), good.begin() + imageStart);
    noImage.push_back(';');
    Bytes zeroScreen = good;
    // Bytes 6 and 7 are the little-endian screen width, so this gives a zero-width screen.
    zeroScreen[6] = zeroScreen[7] = 0;
    Bytes unknownRecord = good;
    // 0x55 is neither ',', '!' nor ';', so it is not a record the reader can accept.
    unknownRecord[imageStart] = 0x55;
    Bytes badCodeSize = good;
    // The image descriptor is 10 bytes, so the next byte is the LZW minimum code size.
    badCodeSize[imageStart + 10] = 12;  // LZW minimum code size above 8
    Bytes lzwGarbage = good;
    // Starts after the code size and the first sub-block length, and leaves the last two bytes,
    // the block terminator and the trailer, so only the compressed data is corrupt.
    for (std::size_t i = imageStart + 12; i + 2 < good.size(); ++i)
        lzwGarbage[i] = 0xFF;

    struct Case {
        const char* name;
        Bytes bytes;
        ErrorCode code;
    };
    for (const Case& c : {Case{"not_gif", notGif, ErrorCode::BadFormat}, Case{"no_image", noImage, ErrorCode::BadFormat},
             Case{"zero_screen", zeroScreen, ErrorCode::BadFormat},
             Case{"unknown_record", unknownRecord, ErrorCode::BadFormat},
             Case{"bad_code_size", badCodeSize, ErrorCode::BadFormat},
             Case{"lzw_garbage", lzwGarbage, ErrorCode::BadFormat}}) {
        SCOPED_TRACE(c.name);
        const common::Result<GifImage> gif = common::readGif(c.bytes);
        ASSERT_FALSE(gif.ok());
        EXPECT_EQ(gif.error().code, c.code) << gif.error().message;
    }
}

TEST(GifReader, RefusesOversizedScreensAndFrames)
{
    // 20000 x 20000 is within each side's limit but above TNkDIB::kMaxPixels.
    const Bytes good = encode({4, 4, 0, ramp(4), {fullFrame(4, 4, [](int x, int) { return x; })}});
    const std::size_t imageStart = 13 + 4 * 3;
    // GIF sizes are little-endian 16-bit values.
    const auto put16 = [](Bytes& b, std::size_t at, int v) {
        b[at] = std::uint8_t(v);
        b[at + 1] = std::uint8_t(v >> 8);
    };
    Bytes bigScreen = good;
    put16(bigScreen, 6, 20000);
    put16(bigScreen, 8, 20000);
    Bytes bigFrame = good;
    // In the image descriptor, width sits at offset 5 and height at 7, after ',' and the left and
    // top fields.
    put16(bigFrame, imageStart + 5, 20000);
    put16(bigFrame, imageStart + 7, 20000);
    for (const Bytes& bytes : {bigScreen, bigFrame}) {
        const common::Result<GifImage> gif = common::readGif(bytes);
        ASSERT_FALSE(gif.ok());
        EXPECT_EQ(gif.error().code, ErrorCode::TooLarge) << gif.error().message;
    }
}

TEST(GifReader, ReadsFiles)
{
    const testsupport::TempDir dir;
    const Bytes bytes = encode({3, 3, 0, ramp(4), {fullFrame(3, 3, [](int x, int y) { return x ^ y; })}});
    // The temporary file holds the same bytes as the in-memory read, so both paths must give the
    // same image; a 4-entry table gives 2 bits per pixel, and a missing file is an IoError.
    std::ofstream(dir.file("a.gif"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const common::Result<GifImage> fromFile = common::readGifFile(dir.file("a.gif"));
    ASSERT_TRUE(fromFile.ok()) << fromFile.error().message;
    EXPECT_EQ(fromFile->image, readOk(bytes).image);
    EXPECT_EQ(fromFile->bitsPerPixel, 2);
    EXPECT_EQ(common::readGifFile(dir.file("missing.gif")).error().code, ErrorCode::IoError);
}

} // namespace
