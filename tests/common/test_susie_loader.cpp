// SPDX-License-Identifier: MIT
#include "common/image/bmp_codec.h"
#include "common/platform/dynamic_library.h"
#include "common/plugins/susie_interface.h"
#include "common/plugins/susie_loader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using common::DynamicLibrary;
using common::ErrorCode;
using common::SusieFormat;
using common::SusieLoader;
using common::TNkDIB;
using testsupport::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A pixel in the encoder's own terms. Alpha defaults to 255, so Rgba{} is opaque black, the colour
// a QOI decoder starts from as its previous pixel.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    // The defaulted == compares all four channels, so runs and index hits also need equal alpha.
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// How many times the encoder wrote each op, so a test can check that every op appears.
struct OpCounts {
    int rgb = 0, rgba = 0, index = 0, diff = 0, luma = 0, run = 0;
};

// QOI stores width and height big-endian.
void putBe32(Bytes& out, std::uint32_t v)
{
    out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// A plain QOI encoder: runs first, then index hits, then the smallest op.
Bytes encodeQoi(const std::vector<Rgba>& pixels, std::uint32_t width, std::uint32_t height,
                std::uint8_t channels, OpCounts* counts = nullptr)
{
    OpCounts ops;
    // The 14-byte header: magic, width, height, channel count and a colour space byte of 0.
    Bytes out = {'q', 'o', 'i', 'f'};
    putBe32(out, width);
    putBe32(out, height);
    out.push_back(channels);
    out.push_back(0);
    // The 64-slot index starts all zero, alpha included, as the decoder's index does; the loop
    // clears the alpha that Rgba defaults to 255.
    std::array<Rgba, 64> index{};
    for (Rgba& entry : index)
        entry.a = 0;
    Rgba prev;
    int run = 0;
    // A run op stores the length minus one in six bits after tag 0xC0; for example, a run of 62
    // writes 0xFD. Runs stop at 62, because lengths 63 and 64 would give the RGB and RGBA tags
    // 0xFE and 0xFF.
    const auto flushRun = [&] {
        out.push_back(std::uint8_t(0xC0 | (run - 1)));
        ++ops.run;
        run = 0;
    };
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Rgba px = pixels[i];
        // A repeat only extends the run. The run is written at 62 or at the last pixel, since
        // nothing after the loop writes a pending run.
        if (px == prev) {
            if (++run == 62 || i + 1 == pixels.size())
                flushRun();
            continue;
        }
        // A pending run goes out before the changed pixel's own op.
        if (run > 0)
            flushRun();
        // The format's hash. For example, opaque black gives (255 * 11) % 64 = 53.
        const std::size_t slot = (px.r * 3 + px.g * 5 + px.b * 7 + px.a * 11) % 64;
        if (index[slot] == px) {
            out.push_back(std::uint8_t(slot));
            ++ops.index;
        } else if (index[slot] = px; px.a != prev.a) {
            out.insert(out.end(), {0xFF, px.r, px.g, px.b, px.a});
            ++ops.rgba;
        } else {
            // Differences wrap modulo 256 and are read as signed, so 0 after 255 counts as +1, the
            // wrap-around the decoder applies.
            const int dr = std::int8_t(px.r - prev.r);
            const int dg = std::int8_t(px.g - prev.g);
            const int db = std::int8_t(px.b - prev.b);
            const auto within = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
            // DIFF keeps each channel's difference in -2..1, biased by 2 into two bits. For
            // example, dr 1, dg -1, db 0 gives 0x40 | 3 << 4 | 1 << 2 | 2 = 0x76.
            if (within(dr, -2, 1) && within(dg, -2, 1) && within(db, -2, 1)) {
                out.push_back(std::uint8_t(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
                ++ops.diff;
            } else if (within(dg, -32, 31) && within(dr - dg, -8, 7) && within(db - dg, -8, 7)) {
                out.push_back(std::uint8_t(0x80 | (dg + 32)));
                out.push_back(std::uint8_t((dr - dg + 8) << 4 | (db - dg + 8)));
                ++ops.luma;
            } else {
                // The 4-byte RGB op keeps the previous alpha.
                out.insert(out.end(), {0xFE, px.r, px.g, px.b});
                ++ops.rgb;
            }
        }
        // Not reached for repeats, where prev already equals px.
        prev = px;
    }
    // The end marker: seven zero bytes, then 1.
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    if (counts)
        *counts = ops;
    return out;
}

// 70 x 3 gives 210 pixels, enough for the designed sequence plus a random mix.
constexpr std::uint32_t kTourWidth = 70;
constexpr std::uint32_t kTourHeight = 3;

// 70 x 3 pixels that make the encoder use every op: a run longer than one
// op holds (from the decoder's start colour), then each op once by design,
// then a mix. With alpha, also transparent pixels and alpha changes.
std::vector<Rgba> tourPixels(bool alpha)
{
    // The 65 leading pixels equal the decoder's start colour, so they encode as a run of 62 and
    // then a run of 3. That makes ops.run greater than 1.
    std::vector<Rgba> px(65, Rgba{0, 0, 0, 255});
    const Rgba base{200, 30, 90, 255};
    // base is far from black and not yet in the index, so the encoder writes it as RGB.
    px.push_back(base);                  // RGB
    // Red +1, green -1, blue 0 from base: a DIFF op.
    px.push_back({201, 29, 90, 255});    // DIFF
    // Green +12, red -2 and blue -7 relative to green: a LUMA op.
    px.push_back({211, 41, 95, 255});    // LUMA
    // base still sits in its slot, since the two pixels before it hash elsewhere, so this is an
    // index hit.
    px.push_back(base);                  // INDEX
    if (alpha) {
        px.push_back({200, 30, 90, 128});  // RGBA
        // Transparent black matches the untouched all-zero slot 0, so it encodes as an index hit
        // on slot 0.
        px.push_back({0, 0, 0, 0});        // the zeroed index slot 0
    }
    // A fixed seed and a linear congruential step make the mix the same on every run.
    std::uint32_t seed = 12345;
    while (px.size() < kTourWidth * kTourHeight) {
        seed = seed * 1103515245u + 12345u;
        Rgba next = px.back();
        // Six choices: a repeat, a copy of one of the last eight pixels, a DIFF-sized step, a
        // LUMA-sized step, a random colour, or a new alpha. Without alpha, the last choice is
        // another repeat.
        switch ((seed >> 16) % 6) {
        case 0: break;
        // Picks one of the last eight pixels; px already holds at least 69 entries here.
        case 1: next = px[px.size() - 1 - (seed >> 8) % 8]; break;
        case 2: next.r = std::uint8_t(next.r + 1); next.b = std::uint8_t(next.b - 2); break;
        case 3:
            next.r = std::uint8_t(next.r + 25);
            next.g = std::uint8_t(next.g + 20);
            next.b = std::uint8_t(next.b + 15);
            break;
        // A random colour that keeps the current alpha.
        case 4: next = {std::uint8_t(seed >> 3), std::uint8_t(seed >> 11), std::uint8_t(seed >> 19), next.a}; break;
        default:
            if (alpha)
                next.a = std::uint8_t(seed >> 5);
            break;
        }
        px.push_back(next);
    }
    return px;
}

// The 24-bit TNkDIB a decode should equal: colours packed red-low, alpha dropped, rows taken top
// first from pixels.
TNkDIB expectedImage(const std::vector<Rgba>& pixels, int width, int height)
{
    TNkDIB image(width, height, 24);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba& p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            image.setPixel(x, y, std::uint32_t(p.r) | std::uint32_t(p.g) << 8 | std::uint32_t(p.b) << 16);
        }
    }
    return image;
}

// The tour image with three channels (small enough to cut at every length).
Bytes smallQoi()
{
    // Built again on each call; the pixels come out the same every time because the seed is fixed.
    return encodeQoi(tourPixels(false), kTourWidth, kTourHeight, 3);
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// copy_file throws if the target already exists, so each name can be copied once per TempDir.
void copyPlugin(const TempDir& dir, const char* from, const std::string& name)
{
    std::filesystem::copy_file(from, dir.file(name));
}

// The preview test plug-in's picture (see tests/plugins/preview_plugin.c).
TNkDIB previewPluginPicture()
{
    // Red is 80 per column, green 100 per row and blue 7. For example, pixel (2, 1) is 0x0764A0.
    TNkDIB image(3, 2, 24);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, std::uint32_t(80 * x) | std::uint32_t(100 * y) << 8 | 7u << 16);
    }
    return image;
}

// Six bytes: a four-byte tag, a mode letter and a signed argument stored as one byte, so -1
// becomes 0xFF. The tests below show 'P' giving the picture, and 'E' with argument n giving error
// code n.
Bytes previewFile(char mode, std::int8_t argument = 0)
{
    return {'P', 'V', 'W', 'T', std::uint8_t(mode), std::uint8_t(argument)};
}

// ---------------------------------------------------------------- DynamicLibrary

TEST(DynamicLibraryTest, MissingFileGivesDlerrorText)
{
    TempDir dir;
    const std::string missing = dir.file("missing.spi");
    // A missing path fails as IoError. The message starts with "dl: " and carries both the path
    // and the system's "No such file" text.
    const auto library = DynamicLibrary::open(missing);
    ASSERT_FALSE(library.ok());
    EXPECT_EQ(library.error().code, ErrorCode::IoError);
    EXPECT_EQ(library.error().message.rfind("dl: ", 0), 0u) << library.error().message;
    EXPECT_NE(library.error().message.find(missing), std::string::npos) << library.error().message;
    EXPECT_NE(library.error().message.find("No such file"), std::string::npos) << library.error().message;

    // A file that is not a shared object also fails, and its message still names the path.
    dir.write("text.spi", "not a shared object");
    const auto text = DynamicLibrary::open(dir.file("text.spi"));
    ASSERT_FALSE(text.ok());
    EXPECT_NE(text.error().message.find(dir.file("text.spi")), std::string::npos) << text.error().message;
}

TEST(DynamicLibraryTest, ResolvesExportsAndGivesNullForOthers)
{
    auto library = DynamicLibrary::open(PAVONA_QOI_SPI);
    ASSERT_TRUE(library.ok()) << library.error().message;
    EXPECT_TRUE(library->isLoaded());
    // function<T> looks up an export and gives it the named pointer type; a name not exported
    // gives nullptr.
    const auto getInfo = library->function<SusieGetPluginInfoFn>("GetPluginInfo");
    ASSERT_NE(getInfo, nullptr);
    char buffer[16] = {};
    // Entry 0 is the four-character kind code, and the return value is its length.
    EXPECT_EQ(getInfo(0, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "00IN");

    EXPECT_EQ(library->symbol("NoSuchExport"), nullptr);
    // A symbol that is not exported fails just like an unknown name.
    EXPECT_EQ(library->symbol("parseHeader"), nullptr);  // internal to the plug-in
    EXPECT_EQ(library->function<SusieGetPictureFn>("GetPreview"), nullptr);

    // The moved-to object keeps the loaded library and its path.
    DynamicLibrary moved = std::move(*library);
    EXPECT_TRUE(moved.isLoaded());
    EXPECT_EQ(moved.path(), PAVONA_QOI_SPI);
    EXPECT_NE(moved.symbol("GetPicture"), nullptr);
    // A default-constructed DynamicLibrary holds nothing, and a lookup on it gives nullptr.
    EXPECT_FALSE(DynamicLibrary().isLoaded());
    EXPECT_EQ(DynamicLibrary().symbol("GetPicture"), nullptr);
}

// ---------------------------------------------------------------- QOI plug-in

// The QOI plug-in called directly, without the loader.
class QoiPluginTest : public ::testing::Test {
protected:
    // Loads the plug-in and resolves four exports. A failed ASSERT here stops the test before it
    // calls a null pointer.
    void SetUp() override
    {
        auto library = DynamicLibrary::open(PAVONA_QOI_SPI);
        ASSERT_TRUE(library.ok()) << library.error().message;
        m_library = std::move(*library);
        getInfo = m_library.function<SusieGetPluginInfoFn>("GetPluginInfo");
        getPictureInfo = m_library.function<SusieGetPictureInfoFn>("GetPictureInfo");
        getPicture = m_library.function<SusieGetPictureFn>("GetPicture");
        release = m_library.function<SusieFreeFn>("SusieFree");
        ASSERT_TRUE(getInfo && getPictureInfo && getPicture && release);
    }

    struct Picture {
        // Replaced by GetPicture's return value on every decode.
        std::int32_t code = -99;
        Bytes header;  // the 40-byte header
        Bytes bits;    // rowBytes * height bytes
    };

    // GetPicture on bytes in memory (an exact-size heap copy, so that a read
    // past the end is caught by the sanitizers) or on a file.
    Picture decode(const Bytes& bytes, std::uint32_t flag = SUSIE_INPUT_MEMORY, std::intptr_t offset = 0,
                   SusieProgressCallback progress = nullptr)
    {
        Picture picture;
        void* info = nullptr;
        void* bits = nullptr;
        // In memory mode the second argument is the byte count; in file mode it is the offset into
        // the file.
        if (flag == SUSIE_INPUT_MEMORY) {
            const auto copy = std::make_unique<char[]>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), copy.get());
            picture.code = getPicture(copy.get(), std::intptr_t(bytes.size()), flag, &info, &bits, progress, 0);
        } else {
            writeFile(m_dir.file("in.qoi"), bytes);
            picture.code = getPicture(m_dir.file("in.qoi").c_str(), offset, flag, &info, &bits, progress, 0);
        }
        // On failure the plug-in must leave both handles null, so nothing needs releasing.
        if (picture.code != SUSIE_OK) {
            EXPECT_EQ(info, nullptr);
            EXPECT_EQ(bits, nullptr);
            return picture;
        }
        // Copied out with memcpy, which needs no particular alignment of info.
        SusieBitmapInfoHeader header;
        std::memcpy(&header, info, sizeof header);
        const auto* raw = static_cast<const std::uint8_t*>(info);
        picture.header.assign(raw, raw + sizeof header);
        // The size of bits comes from the header's own width, bit count and height.
        const std::size_t size = TNkDIB::rowBytesFor(header.biWidth, header.biBitCount) * std::size_t(header.biHeight);
        const auto* pixels = static_cast<const std::uint8_t*>(bits);
        picture.bits.assign(pixels, pixels + size);
        // Both handles go back through the plug-in's SusieFree once their contents are copied.
        release(info);
        release(bits);
        return picture;
    }

    // Holds in.qoi for the file-mode decodes.
    TempDir m_dir;
    DynamicLibrary m_library;
    SusieGetPluginInfoFn getInfo = nullptr;
    SusieGetPictureInfoFn getPictureInfo = nullptr;
    SusieGetPictureFn getPicture = nullptr;
    SusieFreeFn release = nullptr;
};

TEST_F(QoiPluginTest, PluginInfoIsCutAndTerminated)
{
    // Entries 0 to 3 give text; 4 and -1 give nothing and return 0. The buffer is prefilled with
    // 'x', so a missing terminator shows up.
    const std::vector<std::pair<int, std::string>> entries = {
        {0, "00IN"}, {1, "QOI sample plug-in"}, {2, "*.qoi"}, {3, "QOI image"}, {4, ""}, {-1, ""}};
    for (const auto& [number, text] : entries) {
        SCOPED_TRACE(number);
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(getInfo(number, buffer, sizeof buffer), std::int32_t(text.size()));
        if (!text.empty()) {
            EXPECT_STREQ(buffer, text.c_str());
        }
    }
    char shortBuffer[4];
    std::memset(shortBuffer, 'x', sizeof shortBuffer);
    // A 4-byte buffer takes three characters and the terminator, and the return counts only the
    // characters copied. A 1-byte buffer holds just the terminator and returns 0.
    EXPECT_EQ(getInfo(1, shortBuffer, 4), 3);
    EXPECT_STREQ(shortBuffer, "QOI");
    EXPECT_EQ(getInfo(1, shortBuffer, 1), 0);
    EXPECT_EQ(shortBuffer[0], '\0');
}

TEST_F(QoiPluginTest, FileAndMemoryGiveTheSameBottomUpPicture)
{
    const std::vector<Rgba> pixels = tourPixels(true);
    const Bytes qoi = encodeQoi(pixels, kTourWidth, kTourHeight, 4);
    // Five junk bytes in front; the file-mode decode at offset 5 must skip them.
    Bytes prefixed = {'j', 'u', 'n', 'k', '!'};
    prefixed.insert(prefixed.end(), qoi.begin(), qoi.end());

    const Picture fromMemory = decode(qoi);
    ASSERT_EQ(fromMemory.code, SUSIE_OK);
    SusieBitmapInfoHeader header;
    std::memcpy(&header, fromMemory.header.data(), sizeof header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 70);
    EXPECT_EQ(header.biHeight, 3);
    EXPECT_EQ(header.biPlanes, 1);
    // Four channels: 32 bits, blue, green, red, alpha.
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, 0u);
    EXPECT_EQ(header.biClrUsed, 0u);
    // The first bytes of the last row in memory are the top-left pixel, blue first.
    const std::size_t rowBytes = 280;
    EXPECT_EQ(fromMemory.bits.size(), rowBytes * 3);
    const Rgba topLeft = pixels[0];
    // Rows are bottom up, so the top row is the last one, at 2 * rowBytes. Each pixel has blue
    // first and alpha as byte 3.
    EXPECT_EQ(fromMemory.bits[2 * rowBytes], topLeft.b);
    EXPECT_EQ(fromMemory.bits[2 * rowBytes + 3], topLeft.a);
    const Rgba bottomLeft = pixels[2 * kTourWidth];
    EXPECT_EQ(fromMemory.bits[0], bottomLeft.b);
    EXPECT_EQ(fromMemory.bits[1], bottomLeft.g);
    EXPECT_EQ(fromMemory.bits[2], bottomLeft.r);

    const Picture fromFile = decode(prefixed, SUSIE_INPUT_FILE, 5);
    ASSERT_EQ(fromFile.code, SUSIE_OK);
    EXPECT_EQ(fromFile.header, fromMemory.header);
    EXPECT_EQ(fromFile.bits, fromMemory.bits);

    for (const std::uint32_t flag : {SUSIE_INPUT_MEMORY, SUSIE_INPUT_FILE}) {
        SCOPED_TRACE(flag);
        SusiePictureInfo info;
        // The 0xAB fill shows any field GetPictureInfo leaves unset.
        std::memset(&info, 0xAB, sizeof info);
        // This file is the one written by the prefixed decode, so offset 5 again skips the junk.
        const std::string file = m_dir.file("in.qoi");
        const std::int32_t code = flag == SUSIE_INPUT_MEMORY
            ? getPictureInfo(reinterpret_cast<const char*>(qoi.data()), std::intptr_t(qoi.size()), flag, &info)
            : getPictureInfo(file.c_str(), 5, flag, &info);
        ASSERT_EQ(code, SUSIE_OK);
        EXPECT_EQ(info.left, 0);
        EXPECT_EQ(info.top, 0);
        EXPECT_EQ(info.width, 70);
        EXPECT_EQ(info.height, 3);
        EXPECT_EQ(info.colorDepth, 32);
        EXPECT_EQ(info.hInfo, nullptr);
    }
}

TEST_F(QoiPluginTest, LongFilesAreReadWhole)
{
    // Noise needs a full RGB op per pixel: about 160 KiB, read in several chunks.
    constexpr std::uint32_t width = 256;
    // 40960 pixels at four bytes per RGB op come to about 160 KiB.
    constexpr std::uint32_t height = 160;
    std::vector<Rgba> pixels(width * height);
    std::uint32_t seed = 99;
    for (Rgba& p : pixels) {
        seed = seed * 1103515245u + 12345u;
        p = {std::uint8_t(seed >> 24), std::uint8_t(seed >> 16), std::uint8_t(seed >> 8), 255};
    }
    const Bytes qoi = encodeQoi(pixels, width, height, 3);
    ASSERT_GT(qoi.size(), 150'000u);
    const Picture fromFile = decode(qoi, SUSIE_INPUT_FILE);
    ASSERT_EQ(fromFile.code, SUSIE_OK);
    const Picture fromMemory = decode(qoi);
    ASSERT_EQ(fromMemory.code, SUSIE_OK);
    EXPECT_EQ(fromFile.bits, fromMemory.bits);
    // The top row starts at (160 - 1) * 768 bytes, since rows are bottom up.
    const std::size_t top = std::size_t(height - 1) * width * 3;  // rows are 768 bytes, no padding
    EXPECT_EQ(fromFile.bits[top], pixels[0].b);
    EXPECT_EQ(fromFile.bits[top + 2], pixels[0].r);
    // The buffer ends with the top row's last pixel, whose last byte is red.
    EXPECT_EQ(fromFile.bits.back(), pixels[width - 1].r);
}

TEST_F(QoiPluginTest, ProgressCallbackCanStop)
{
    // A callback that returns nonzero stops the decode with SUSIE_ABORTED.
    const SusieProgressCallback stop = [](std::int32_t, std::int32_t, std::intptr_t) -> std::int32_t { return 1; };
    EXPECT_EQ(decode(smallQoi(), SUSIE_INPUT_MEMORY, 0, stop).code, SUSIE_ABORTED);
    // goOn stops only when num lies outside 0..denom, so SUSIE_OK also shows that every progress
    // call stayed in range.
    const SusieProgressCallback goOn = [](std::int32_t num, std::int32_t denom, std::intptr_t) -> std::int32_t {
        return num < 0 || num > denom ? 1 : 0;
    };
    EXPECT_EQ(decode(smallQoi(), SUSIE_INPUT_MEMORY, 0, goOn).code, SUSIE_OK);
}

// Files cut short: see SusieLoaderTest.TruncatedQoiFilesAreErrors.
TEST_F(QoiPluginTest, TruncatedAtEveryLengthFails)
{
    const Bytes qoi = smallQoi();
    // The whole stream must decode first, so each failure below comes from the cut alone.
    ASSERT_EQ(decode(qoi).code, SUSIE_OK);
    for (std::size_t length = 0; length < qoi.size(); ++length) {
        SCOPED_TRACE(length);
        // Cuts cover every length, from inside the 14-byte header up to a stream missing only its
        // last marker byte.
        const Bytes cut(qoi.begin(), qoi.begin() + std::ptrdiff_t(length));
        EXPECT_NE(decode(cut).code, SUSIE_OK);
    }
}

TEST_F(QoiPluginTest, DamagedHeadersAndStreamsAreRefused)
{
    struct Damage {
        const char* what;
        std::size_t at;
        Bytes bytes;
        std::int32_t code;
    };
    // at is a byte offset into the header: 4 is width, 8 height, 12 channels and 13 colour space.
    const std::vector<Damage> damages = {
        {"magic", 0, {'q', 'o', 'i', 'g'}, SUSIE_UNKNOWN_FORMAT},
        {"zero width", 4, {0, 0, 0, 0}, SUSIE_BROKEN_DATA},
        {"zero height", 8, {0, 0, 0, 0}, SUSIE_BROKEN_DATA},
        {"two channels", 12, {2}, SUSIE_BROKEN_DATA},
        {"colour space 2", 13, {2}, SUSIE_BROKEN_DATA},
        {"width above 16384", 4, {0, 0, 0x40, 0x01}, SUSIE_NO_MEMORY},
        {"height 2^32-1", 8, {0xFF, 0xFF, 0xFF, 0xFF}, SUSIE_NO_MEMORY},
        // 16384 x 16384 pixels cannot come from a stream of a few hundred bytes.
        {"huge picture, short stream", 4, {0, 0, 0x40, 0, 0, 0, 0x40, 0}, SUSIE_BROKEN_DATA},
        {"one pixel more than the ops give", 8, {0, 0, 0, 4}, SUSIE_BROKEN_DATA},
    };
    const Bytes qoi = smallQoi();
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        Bytes broken = qoi;
        // Overwrites bytes in place, so the stream keeps its length.
        std::copy(damage.bytes.begin(), damage.bytes.end(), broken.begin() + std::ptrdiff_t(damage.at));
        EXPECT_EQ(decode(broken).code, damage.code);
        // The memory and file paths must give the same code.
        EXPECT_EQ(decode(broken, SUSIE_INPUT_FILE).code, damage.code);
    }
    Bytes noMarker = qoi;
    // The last marker byte set to 0 leaves no valid end marker.
    noMarker.back() = 0;
    EXPECT_EQ(decode(noMarker).code, SUSIE_BROKEN_DATA);
    // An input flag of 2 gives SUSIE_NOT_IMPLEMENTED.
    EXPECT_EQ(decode(qoi, 2).code, SUSIE_NOT_IMPLEMENTED);
}

TEST_F(QoiPluginTest, FlippedBytesNeverReadOutside)
{
    // Every byte changed in turn: decoding may succeed or fail, but must
    // stay inside the stream (checked by the sanitizer builds).
    const Bytes qoi = encodeQoi(tourPixels(true), kTourWidth, kTourHeight, 4);
    // Four masks per byte: the lowest bit, bit 6, the top bit, and all bits.
    for (std::size_t at = 0; at < qoi.size(); ++at) {
        for (const std::uint8_t flip : {0x01, 0x40, 0x80, 0xFF}) {
            Bytes damaged = qoi;
            damaged[at] ^= flip;
            const Picture picture = decode(damaged);
            if (picture.code != SUSIE_OK)
                continue;
            SusieBitmapInfoHeader header;
            std::memcpy(&header, picture.header.data(), sizeof header);
            // Only the low two bytes of each size field are compared. Any nonzero upper byte makes
            // the size at least 65536, which the plug-in refuses.
            EXPECT_EQ(std::uint32_t(header.biWidth), std::uint32_t(damaged[6]) << 8 | damaged[7]) << at;
            EXPECT_EQ(std::uint32_t(header.biHeight), std::uint32_t(damaged[10]) << 8 | damaged[11]) << at;
        }
    }
}

// ---------------------------------------------------------------- loader

TEST(SusieLoaderTest, LoadsOnlyImportPlugins)
{
    TempDir dir;
    copyPlugin(dir, PAVONA_QOI_SPI, "qoi.spi");
    copyPlugin(dir, PAVONA_TEST_ARCHIVE_SPI, "archive.spi");
    copyPlugin(dir, PAVONA_TEST_INCOMPLETE_SPI, "incomplete.spi");
    dir.write("broken.spi", "not a shared object");
    dir.write("notes.txt", "not a plug-in");
    // A directory named .spi and a .txt file are passed over without an entry in skipped.
    std::filesystem::create_directory(dir.path() / "folder.spi");

    SusieLoader loader;
    // loadFolder returns how many plug-ins it added.
    EXPECT_EQ(loader.loadFolder(dir.path().string()), 1);
    EXPECT_EQ(loader.pluginCount(), 1);
    EXPECT_EQ(loader.formats(), (std::vector<SusieFormat>{{"*.qoi", "QOI image"}}));
    // Each format becomes "|description(pattern)|pattern".
    EXPECT_EQ(loader.dialogFilterEntries(), "|QOI image(*.qoi)|*.qoi");

    const std::vector<std::string>& skipped = loader.skipped();
    ASSERT_EQ(skipped.size(), 3u);
    // Skipped entries come in name order. The archive plug-in is refused by its kind code 00AM,
    // and the incomplete one for lacking GetPicture.
    EXPECT_EQ(skipped[0], "spi: archive.spi: not an import plug-in (\"00AM\")");
    EXPECT_EQ(skipped[1].rfind("spi: broken.spi: dl: ", 0), 0u) << skipped[1];
    EXPECT_EQ(skipped[2], "spi: incomplete.spi: not a plug-in (no GetPicture)");

    // The stub plug-ins claim every file: loaded, they would get this one.
    writeFile(dir.file("tour.qoi"), smallQoi());
    EXPECT_TRUE(loader.loadPicture(dir.file("tour.qoi")).ok());

    // A second load of the same folder adds nothing.
    EXPECT_EQ(loader.loadFolder(dir.dir()), 0);
    EXPECT_EQ(loader.pluginCount(), 1);
    EXPECT_EQ(loader.formats().size(), 1u);

    // A missing folder adds nothing and returns 0.
    EXPECT_EQ(loader.loadFolder(dir.file("no-such-folder")), 0);
    EXPECT_EQ(loader.pluginCount(), 1);
}

class SusieCatchAllTest : public ::testing::TestWithParam<bool> {};

TEST_P(SusieCatchAllTest, FormatsFollowFileNamesAndPluginOrder)
{
    // Whether the loader refuses catch-all patterns.
    const bool refuse = GetParam();
    TempDir dir;
    // Sorted by name the preview plug-in comes first.
    copyPlugin(dir, PAVONA_QOI_SPI, "b_qoi.spi");
    copyPlugin(dir, PAVONA_TEST_PREVIEW_SPI, "a_preview.spi");

    SusieLoader loader(refuse);
    EXPECT_EQ(loader.refuseCatchAll(), refuse);
    ASSERT_EQ(loader.loadFolder(dir.dir()), 2);
    // With refusal on, "*.*" and the "*" of "*.pv2;*" are dropped; with it off they stay. Either
    // way the order follows the plug-ins' file names, then each plug-in's own entries.
    if (refuse) {
        EXPECT_EQ(loader.formats(), (std::vector<SusieFormat>{
                                        {"*.pvw", "Preview test"}, {"*.pv2", "Preview test 2"}, {"*.qoi", "QOI image"}}));
        EXPECT_EQ(loader.dialogFilterEntries(),
                  "|Preview test(*.pvw)|*.pvw|Preview test 2(*.pv2)|*.pv2|QOI image(*.qoi)|*.qoi");
    } else {
        EXPECT_EQ(loader.formats(), (std::vector<SusieFormat>{{"*.pvw", "Preview test"},
                                                              {"*.*", "All files"},
                                                              {"*.pv2;*", "Preview test 2"},
                                                              {"*.qoi", "QOI image"}}));
        EXPECT_EQ(loader.dialogFilterEntries(), "|Preview test(*.pvw)|*.pvw|All files(*.*)|*.*"
                                                "|Preview test 2(*.pv2;*)|*.pv2;*|QOI image(*.qoi)|*.qoi");
    }
    // Either way both plug-ins read their files, whatever the name.
    writeFile(dir.file("picture.dat"), previewFile('P'));
    writeFile(dir.file("tour.dat"), smallQoi());
    const auto preview = loader.loadPicture(dir.file("picture.dat"));
    ASSERT_TRUE(preview.ok()) << preview.error().message;
    EXPECT_EQ(*preview, previewPluginPicture());
    EXPECT_TRUE(loader.loadPicture(dir.file("tour.dat")).ok());
}

INSTANTIATE_TEST_SUITE_P(RefuseOrNot, SusieCatchAllTest, ::testing::Bool());

class SusieQoiLoadTest : public ::testing::TestWithParam<int> {};

TEST_P(SusieQoiLoadTest, EveryOpDecodesPixelExact)
{
    const auto channels = std::uint8_t(GetParam());
    const std::vector<Rgba> pixels = tourPixels(channels == 4);
    OpCounts ops;
    const Bytes qoi = encodeQoi(pixels, kTourWidth, kTourHeight, channels, &ops);
    // Checks that the encoder really used every op, so the decode below covers each one.
    EXPECT_GT(ops.run, 1);
    EXPECT_GT(ops.index, 0);
    EXPECT_GT(ops.diff, 0);
    EXPECT_GT(ops.luma, 0);
    EXPECT_GT(ops.rgb, 0);
    if (channels == 4) {
        EXPECT_GT(ops.rgba, 0);
    }

    TempDir dir;
    copyPlugin(dir, PAVONA_QOI_SPI, "qoi.spi");
    writeFile(dir.file("tour.qoi"), qoi);
    for (const bool preview : {false, true}) {  // no GetPreview: preview mode reads the picture
        SCOPED_TRACE(preview);
        SusieLoader loader;
        loader.setPreviewMode(preview);
        ASSERT_EQ(loader.loadFolder(dir.dir()), 1);
        std::vector<std::uint8_t> alpha;
        // alpha receives one byte per pixel for four channels.
        const auto image = loader.loadPicture(dir.file("tour.qoi"), &alpha);
        ASSERT_TRUE(image.ok()) << image.error().message;
        EXPECT_EQ(image->bitCount(), 24);
        EXPECT_EQ(*image, expectedImage(pixels, kTourWidth, kTourHeight));
        // Four channels give their alpha, rows top first; three give none.
        std::vector<std::uint8_t> want;
        if (channels == 4)
            for (const Rgba& p : pixels)
                want.push_back(p.a);
        // Three channels leave alpha empty.
        EXPECT_EQ(alpha, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, SusieQoiLoadTest, ::testing::Values(3, 4),
                         [](const auto& info) { return std::to_string(info.param); });

TEST(SusieLoaderTest, BmpFilesAreReadWithoutPlugins)
{
    TempDir dir;
    TNkDIB image(5, 3, 8);
    // Indexes 1 and 2 of this palette are set at two pixels; all other pixels keep index 0.
    image.setPalette({0x000000, 0x123456, 0xABCDEF});
    image.setPixel(1, 0, 1);
    image.setPixel(4, 2, 2);
    // The upper-case .BMP name must still be read by the built-in BMP reader, with no plug-ins
    // loaded.
    ASSERT_TRUE(common::writeBmpFile(image, dir.file("picture.BMP")).ok());

    SusieLoader loader;
    const auto read = loader.loadPicture(dir.file("picture.BMP"));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, image);

    // A QOI file named .bmp is not offered to the plug-ins.
    copyPlugin(dir, PAVONA_QOI_SPI, "qoi.spi");
    ASSERT_EQ(loader.loadFolder(dir.dir()), 1);
    writeFile(dir.file("tour.Bmp"), smallQoi());
    const auto wrong = loader.loadPicture(dir.file("tour.Bmp"));
    ASSERT_FALSE(wrong.ok());
    // The error comes from the BMP reader, which shows the file never reached the QOI plug-in.
    EXPECT_EQ(wrong.error().message.rfind("bmp: ", 0), 0u) << wrong.error().message;
}

TEST(SusieLoaderTest, FilesNoPluginReadsAreErrors)
{
    TempDir dir;
    copyPlugin(dir, PAVONA_QOI_SPI, "qoi.spi");
    SusieLoader loader;
    ASSERT_EQ(loader.loadFolder(dir.dir()), 1);

    // A bare PNG signature and an empty .qoi file both give Unsupported, with the file name in the
    // message.
    writeFile(dir.file("picture.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    writeFile(dir.file("empty.qoi"), {});
    for (const char* name : {"picture.png", "empty.qoi"}) {
        SCOPED_TRACE(name);
        const auto result = loader.loadPicture(dir.file(name));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, ErrorCode::Unsupported);
        EXPECT_EQ(result.error().message, std::string("spi: no plug-in reads ") + name);
    }
    // A missing file and a directory are I/O errors, not format errors.
    for (const std::string& path : {dir.file("missing.qoi"), dir.dir()}) {
        SCOPED_TRACE(path);
        const auto result = loader.loadPicture(path);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, ErrorCode::IoError);
    }
}

TEST(SusieLoaderTest, TruncatedQoiFilesAreErrors)
{
    TempDir dir;
    copyPlugin(dir, PAVONA_QOI_SPI, "qoi.spi");
    SusieLoader loader;
    ASSERT_EQ(loader.loadFolder(dir.dir()), 1);

    const Bytes qoi = smallQoi();
    for (std::size_t length = 0; length < qoi.size(); ++length) {
        SCOPED_TRACE(length);
        writeFile(dir.file("cut.qoi"), Bytes(qoi.begin(), qoi.begin() + std::ptrdiff_t(length)));
        const auto result = loader.loadPicture(dir.file("cut.qoi"));
        ASSERT_FALSE(result.ok());
        // From 14 bytes on, a full header is present and the QOI plug-in reports broken data.
        // Shorter cuts only need to fail.
        if (length >= 14) {
            EXPECT_EQ(result.error().message, "spi: qoi.spi: data broken (3)");
        }
    }
}

struct PreviewCase {
    const char* what;
    char mode;
    bool previewMode;
    bool expectPreview;
};

// Lets gtest print the case name instead of a byte dump.
void PrintTo(const PreviewCase& c, std::ostream* out)
{
    *out << c.what;
}

class SusiePreviewTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(SusiePreviewTest, PreviewFirstThenPicture)
{
    const PreviewCase& c = GetParam();
    TempDir dir;
    copyPlugin(dir, PAVONA_TEST_PREVIEW_SPI, "preview.spi");
    SusieLoader loader;
    loader.setPreviewMode(c.previewMode);
    EXPECT_EQ(loader.previewMode(), c.previewMode);
    ASSERT_EQ(loader.loadFolder(dir.dir()), 1);
    writeFile(dir.file("picture.pvw"), previewFile(c.mode));

    const auto image = loader.loadPicture(dir.file("picture.pvw"));
    ASSERT_TRUE(image.ok()) << image.error().message;
    // The preview is a 1 x 1 8-bit picture whose pixel is red in the red-low layout. Mode 'F'
    // falls back to the full picture, and 'T' rows still give the same picture.
    if (c.expectPreview) {
        EXPECT_EQ(image->width(), 1);
        EXPECT_EQ(image->height(), 1);
        EXPECT_EQ(image->bitCount(), 8);
        EXPECT_EQ(image->colorAt(0, 0), 0x0000FFu);
    } else {
        EXPECT_EQ(*image, previewPluginPicture());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SusiePreviewTest,
                         ::testing::Values(PreviewCase{"picture", 'P', false, false},
                                           PreviewCase{"preview", 'P', true, true},
                                           PreviewCase{"failed_preview", 'F', true, false},
                                           PreviewCase{"top_down_rows", 'T', false, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(SusieLoaderTest, ColourMasksAfterTheHeaderAreUsed)
{
    TempDir dir;
    copyPlugin(dir, PAVONA_TEST_PREVIEW_SPI, "preview.spi");
    SusieLoader loader;
    ASSERT_EQ(loader.loadFolder(dir.dir()), 1);
    writeFile(dir.file("masked.pvw"), previewFile('M'));
    const auto image = loader.loadPicture(dir.file("masked.pvw"));
    ASSERT_TRUE(image.ok()) << image.error().message;
    ASSERT_EQ(image->width(), 2);
    ASSERT_EQ(image->height(), 1);
    // Two pixels read through the masks after the header: red, then blue.
    EXPECT_EQ(image->colorAt(0, 0), 0x0000FFu);
    EXPECT_EQ(image->colorAt(1, 0), 0xFF0000u);
}

struct FailureCase {
    const char* what;
    Bytes file;
    ErrorCode code;
    // The text after "spi: preview.spi: "; plug-in codes map to ErrorCode values as listed below.
    std::string message;  // after "spi: preview.spi: "
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.what;
}

class SusieFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Error codes and refused headers. The refused headers come with a 4-byte
// pixel handle: copying what the header claims would read past it.
TEST_P(SusieFailureTest, PluginFailuresBecomeErrors)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    copyPlugin(dir, PAVONA_TEST_PREVIEW_SPI, "preview.spi");
    SusieLoader loader;
    ASSERT_EQ(loader.loadFolder(dir.dir()), 1);
    writeFile(dir.file("picture.pvw"), c.file);
    const auto result = loader.loadPicture(dir.file("picture.pvw"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message, "spi: preview.spi: " + c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SusieFailureTest,
    ::testing::Values(
        FailureCase{"not_implemented", previewFile('E', -1), ErrorCode::Unsupported, "function not implemented (-1)"},
        FailureCase{"stopped", previewFile('E', 1), ErrorCode::Aborted, "stopped (1)"},
        FailureCase{"unknown_format", previewFile('E', 2), ErrorCode::Unsupported, "unknown format (2)"},
        FailureCase{"broken", previewFile('E', 3), ErrorCode::BadFormat, "data broken (3)"},
        FailureCase{"no_memory", previewFile('E', 4), ErrorCode::TooLarge, "cannot allocate memory (4)"},
        FailureCase{"memory_error", previewFile('E', 5), ErrorCode::TooLarge, "memory error (5)"},
        FailureCase{"read_error", previewFile('E', 6), ErrorCode::IoError, "file read error (6)"},
        FailureCase{"internal_error", previewFile('E', 8), ErrorCode::BadFormat, "internal error (8)"},
        FailureCase{"odd_code", previewFile('E', 42), ErrorCode::BadFormat, "unknown error (42)"},
        FailureCase{"no_handles", previewFile('N'), ErrorCode::BadFormat, "no picture returned"},
        FailureCase{"too_wide", previewFile('W'), ErrorCode::TooLarge, "picture of 70000 x 1 pixels is too large"},
        FailureCase{"zero_height", previewFile('Z'), ErrorCode::BadFormat, "picture of 1 x 0 pixels"},
        FailureCase{"seven_bits", previewFile('B'), ErrorCode::Unsupported, "picture of 7 bits per pixel"},
        FailureCase{"big_colour_table", previewFile('C'), ErrorCode::BadFormat, "colour table of 300 entries"},
        FailureCase{"run_length", previewFile('R'), ErrorCode::Unsupported, "picture compression 1"},
        FailureCase{"core_header", previewFile('S'), ErrorCode::BadFormat, "picture header of 12 bytes"}),
    [](const auto& info) { return std::string(info.param.what); });

// Handles from a plug-in with its own SusieFree go back to it (free() on
// them would crash), on success and on refusal alike.
TEST(SusieLoaderTest, HandlesAreReleasedThroughSusieFree)
{
    TempDir dir;
    copyPlugin(dir, PAVONA_TEST_PREVIEW_OWN_SPI, "preview_own.spi");
    SusieLoader loader;
    ASSERT_EQ(loader.loadFolder(dir.dir()), 1);
    // Opening the same path again reaches the loader's copy, so the counter sees its releases.
    auto library = DynamicLibrary::open(dir.file("preview_own.spi"));  // the same loaded copy
    ASSERT_TRUE(library.ok()) << library.error().message;
    const auto freed = library->function<std::int32_t (*)()>("TestFreedHandles");
    ASSERT_NE(freed, nullptr);

    struct Case {
        char mode;
        bool preview;
        bool ok;
        int handles;
    };
    // Argument 3 is used for every mode. A refused too-wide picture still releases both handles,
    // and an error return hands out none.
    for (const Case& c : {Case{'P', false, true, 2}, Case{'P', true, true, 2}, Case{'F', true, true, 2},
                          Case{'W', false, false, 2}, Case{'E', false, false, 0}}) {
        SCOPED_TRACE(std::string(1, c.mode) + (c.preview ? " preview" : ""));
        writeFile(dir.file("picture.pvw"), previewFile(c.mode, 3));
        loader.setPreviewMode(c.preview);
        // The counter adds up across loads, so only the change is compared.
        const std::int32_t before = freed();
        EXPECT_EQ(loader.loadPicture(dir.file("picture.pvw")).ok(), c.ok);
        EXPECT_EQ(freed() - before, c.handles);
    }
}

} // namespace
