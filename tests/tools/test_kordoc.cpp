// SPDX-License-Identifier: MIT
// The console tool KordoC, run as a program.

#include "common/image/png_conversions.h"
#include "common/image/png_deflate.h"
#include "common/image/rgba_image.h"
#include "common/png_test_support.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using pngtest::Bytes;

// The KordoC binary from the build folder and the PngSuite folder under tests/data.
const std::string kKordoC = std::string(PAVONA_BIN_DIR) + "/KordoC";
const std::string kSuite = testsupport::fixture("pngsuite");

// A missing file gives an empty byte vector, which later checks then fail on.
Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The samples as stored: no gamma, no expansion, transparency not applied,
// interlaced images put together.
struct RawImage {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    // One byte vector per row, rowbytes long, with no filter byte.
    std::vector<Bytes> rows;
};

// Decodes with libpng into out and returns false when the file cannot be opened or libpng reports
// an error. libpng errors jump back to the setjmp point, which frees both structs and closes the
// file. out is only filled on success.
bool decodeRaw(const std::string& path, RawImage& out)
{
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // setjmp must be called in this frame before any libpng call that can fail, so that a longjmp
    // lands while fp and the structs are still alive.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    // PNG_TRANSFORM_IDENTITY keeps the bit depth, palette indices and tRNS as stored, so two files
    // compare by their stored samples.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.colorType = png_get_color_type(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // libpng leaves the unused low bits of a row's last byte as they were
    // in its buffer.
    const std::uint64_t rowBits = std::uint64_t(out.width) * out.bitDepth * png_get_channels(png, info);
    // For example, width 3 at 2 bits and 1 channel gives 6 row bits, so the mask is 0xFF << 2
    // truncated to 0xFC, keeping the 6 used high bits and clearing the 2 padding bits.
    const auto lastByteMask = std::uint8_t(rowBits % 8 == 0 ? 0xFF : 0xFF << (8 - rowBits % 8));
    png_bytepp rows = png_get_rows(png, info);
    out.rows.clear();
    for (png_uint_32 y = 0; y < out.height; ++y) {
        out.rows.emplace_back(rows[y], rows[y] + rowBytes);
        // The back() call needs a non-empty row.
        if (rowBytes > 0)
            out.rows.back().back() &= lastByteMask;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return true;
}

// Compares two files by size, depth, colour type and every masked row, so a rewrite may change
// chunks and compression but not a stored sample.
void expectSameSamples(const std::string& original, const std::string& rewritten)
{
    RawImage before;
    RawImage after;
    ASSERT_TRUE(decodeRaw(original, before));
    ASSERT_TRUE(decodeRaw(rewritten, after));
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_EQ(after.bitDepth, before.bitDepth);
    EXPECT_EQ(after.colorType, before.colorType);
    EXPECT_TRUE(after.rows == before.rows);
}

// What should be left of a well-formed file: its critical chunks and tRNS in
// order, each run of IDAT chunks (with only ancillary chunks between them)
// as one chunk with the joined data.
std::vector<pngtest::Chunk> keptChunksJoined(const Bytes& file)
{
    std::vector<pngtest::Chunk> kept;
    for (const pngtest::Chunk& c : pngtest::chunksOf(file)) {
        // A chunk is critical when the first letter of its type is upper case, so unknown critical
        // chunks are kept as well.
        if ((c.type[0] < 'A' || c.type[0] > 'Z') && c.type != "tRNS")
            continue;
        // Ancillary chunks were skipped above, so two IDAT chunks with only ancillary chunks
        // between them are adjacent here and merge.
        if (c.type == "IDAT" && !kept.empty() && kept.back().type == "IDAT")
            kept.back().data.insert(kept.back().data.end(), c.data.begin(), c.data.end());
        else
            kept.push_back(c);
    }
    return kept;
}

// Non-IDAT chunks must match byte for byte. IDAT data may differ in its bytes but not in what it
// inflates to, and it may not grow.
void expectChunks(const Bytes& file, const std::vector<pngtest::Chunk>& expected)
{
    const std::vector<pngtest::Chunk> actual = pngtest::chunksOf(file);
    // On a count mismatch the message prints the actual chunk types.
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(pngtest::chunkTypes(file));
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].type, expected[i].type) << "chunk " << i;
        if (actual[i].type != "IDAT") {
            EXPECT_TRUE(actual[i].data == expected[i].data) << "data of " << actual[i].type;
            continue;
        }
        // The image data may be deflated anew, never longer, and always to
        // the same bytes.
        EXPECT_LE(actual[i].data.size(), expected[i].data.size());
        // Inflation is capped at 2^28 bytes of output.
        const auto was = common::ZlibInflate(expected[i].data, std::size_t(1) << 28);
        const auto is = common::ZlibInflate(actual[i].data, std::size_t(1) << 28);
        ASSERT_TRUE(was.ok() && is.ok());
        EXPECT_TRUE(*is == *was) << "inflated image data";
    }
}

} // namespace

// Runs every valid suite file through the tool: the output must pass pngcheck, hold exactly one
// IDAT, keep the chunks keptChunksJoined predicts and keep every stored sample.
TEST(KordoC, KeepsOnlyTheCriticalChunksAndTransparencyOfEverySuiteImage)
{
    ASSERT_TRUE(testsupport::fixtureFolder(kSuite));
    testsupport::TempDir dir;
    const std::string out = dir.file("out.png");
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
        const std::string name = entry.path().filename().string();
        // Names starting with 'x' are the suite's broken files, which RefusesEveryBrokenSuiteFile
        // covers.
        if (!entry.is_regular_file() || entry.path().extension() != ".png" || name[0] == 'x')
            continue;
        SCOPED_TRACE(name);
        const auto run = testsupport::runProgram(kKordoC, {entry.path().string(), out});
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const Bytes input = readBytes(entry.path().string());
        const Bytes output = readBytes(out);
        EXPECT_TRUE(pngtest::passesPngcheck(output));
        const std::vector<std::string> types = pngtest::chunkTypes(output);
        EXPECT_EQ(std::count(types.begin(), types.end(), "IDAT"), 1);
        expectChunks(output, keptChunksJoined(input));
        expectSameSamples(entry.path().string(), out);
        ++checked;
    }
    // Guards against the loop passing with nothing checked when the folder is missing or holds
    // other files.
    EXPECT_GT(checked, 100) << "PngSuite not found in " << kSuite;
}

TEST(KordoC, KeepsUnknownCriticalChunksAndJoinsTheImageData)
{
    // A tEXt, two IDAT chunks, then an unknown critical and an unknown
    // ancillary chunk.
    ASSERT_TRUE(testsupport::fixtureFile(kSuite + "/basn0g08.png"));
    const Bytes source = readBytes(kSuite + "/basn0g08.png");
    const std::vector<pngtest::Chunk> sourceChunks = pngtest::chunksOf(source);
    // The layout is asserted first, so the indices 0, 1 and 2 below are IHDR, gAMA and IDAT.
    ASSERT_EQ(pngtest::chunkTypes(source), (std::vector<std::string>{"IHDR", "gAMA", "IDAT", "IEND"}));
    const Bytes& data = sourceChunks[2].data;
    // The split point for cutting the deflate stream into two IDAT chunks; the halves are only
    // valid when joined.
    const auto half = std::ptrdiff_t(data.size() / 2);
    Bytes file = pngtest::kSignature;
    for (const Bytes& chunk : {pngtest::chunk("IHDR", sourceChunks[0].data),
                               pngtest::chunk("gAMA", sourceChunks[1].data),
                               pngtest::chunk("tEXt", {'a', 0, 'b'}),
                               pngtest::chunk("IDAT", Bytes(data.begin(), data.begin() + half)),
                               pngtest::chunk("IDAT", Bytes(data.begin() + half, data.end())),
                               pngtest::chunk("FOOD", {1, 2, 3}), pngtest::chunk("vpAg", Bytes(9, 0)),
                               pngtest::chunk("IEND", {})})
        file.insert(file.end(), chunk.begin(), chunk.end());

    testsupport::TempDir dir;
    writeBytes(dir.file("in.png"), file);
    const auto run = testsupport::runProgram(kKordoC, {dir.file("in.png"), dir.file("out.png")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const Bytes output = readBytes(dir.file("out.png"));
    const std::vector<pngtest::Chunk> chunks = pngtest::chunksOf(output);
    // gAMA, tEXt and vpAg are dropped because their first letters are lower case. FOOD stays,
    // after the single merged IDAT.
    ASSERT_EQ(pngtest::chunkTypes(output), (std::vector<std::string>{"IHDR", "IDAT", "FOOD", "IEND"}));
    // Inflation is capped at 1 MiB, and the joined data must inflate to the original stream.
    EXPECT_TRUE(*common::ZlibInflate(chunks[1].data, 1 << 20) == *common::ZlibInflate(data, 1 << 20));
    EXPECT_TRUE(chunks[2].data == (Bytes{1, 2, 3}));
}

// Image data deflated quickly come out shorter, with the same filtered rows
// (so the same pixels); data already as short as KordoC makes them are kept
// byte for byte.
TEST(KordoC, DeflatesTheImageDataAnewOnlyWhenShorter)
{
    common::TPNGObject png;
    ASSERT_TRUE(png.setHeader(200, 120, 24).ok());
    for (int y = 0; y < png.height(); ++y)
        for (std::size_t i = 0; i < png.rowBytes(); ++i)
            png.row(y)[i] = std::uint8_t((i / 3) * (i % 3 + 1) + std::size_t(y) * (i % 7 == 0 ? 3 : 0));
    // Compression level 1, Paeth filtering, and the third setting, which saved() writes as
    // interlaced.
    png.setWriterSettings(common::PngWriterSettings{1, common::PngFilterSet::Paeth, true});
    const Bytes quick = pngtest::saved(png);  // interlaced, level 1

    testsupport::TempDir dir;
    writeBytes(dir.file("in.png"), quick);
    ASSERT_EQ(testsupport::runProgram(kKordoC, {dir.file("in.png"), dir.file("out.png")}).exitCode, 0);
    const Bytes output = readBytes(dir.file("out.png"));
    // The output must be at least 10% smaller: for example, a 50000-byte input must give under
    // 45000 bytes.
    EXPECT_LT(output.size(), quick.size() * 9 / 10);
    EXPECT_TRUE(pngtest::passesPngcheck(output));
    // The inflated data must be equal, so KordoC only recompressed and did not refilter.
    EXPECT_TRUE(pngtest::inflatedImageData(output) == pngtest::inflatedImageData(quick));
    expectSameSamples(dir.file("in.png"), dir.file("out.png"));

    // A second pass over the tool's own output must give identical bytes, because the new deflate
    // is not shorter and the old data are kept.
    ASSERT_EQ(testsupport::runProgram(kKordoC, {dir.file("out.png"), dir.file("again.png")}).exitCode, 0);
    EXPECT_TRUE(readBytes(dir.file("again.png")) == output);
}

// Dropping tRNS would make the clear and half-clear pixels opaque.
TEST(KordoC, KeepsTheTransparencyOfAnIndexedImage)
{
    // A 4-bit 5 x 4 image using palette indices (x * y) % 3; row 0 and column 0 are all index 0.
    common::TNkDIB image(5, 4, 4);
    image.setPalette({0x2080F0, 0x9A7F10, 0x803070});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, std::uint32_t(x * y) % 3);
    common::TPNGObject png;
    ASSERT_TRUE(common::ImageToPng(&image, &png).ok());
    // tRNS with two entries makes index 0 clear and index 1 half transparent; index 2 has no entry
    // and stays opaque.
    ASSERT_TRUE(png.setTransparency({0, 128}).ok());
    const Bytes encoded = pngtest::saved(png);
    // Text and a time stamp around tRNS, the image data in two chunks.
    Bytes file = pngtest::kSignature;
    // Rebuilds the encoded file chunk by chunk, surrounding tRNS with tEXt and tIME and splitting
    // IDAT in two.
    for (const pngtest::Chunk& c : pngtest::chunksOf(encoded)) {
        std::vector<Bytes> pieces = {pngtest::chunk(c.type, c.data)};
        if (c.type == "tRNS")
            pieces = {pngtest::chunk("tEXt", {'a', 0, 'b'}), pieces[0],
                      pngtest::chunk("tIME", {7, 234, 1, 2, 3, 4, 5})};
        if (c.type == "IDAT") {
            const auto half = std::ptrdiff_t(c.data.size() / 2);
            pieces = {pngtest::chunk("IDAT", Bytes(c.data.begin(), c.data.begin() + half)),
                      pngtest::chunk("IDAT", Bytes(c.data.begin() + half, c.data.end()))};
        }
        for (const Bytes& piece : pieces)
            file.insert(file.end(), piece.begin(), piece.end());
    }
    ASSERT_EQ(pngtest::chunkTypes(file),
              (std::vector<std::string>{"IHDR", "PLTE", "tEXt", "tRNS", "tIME", "IDAT", "IDAT", "IEND"}));

    testsupport::TempDir dir;
    writeBytes(dir.file("in.png"), file);
    const auto run = testsupport::runProgram(kKordoC, {dir.file("in.png"), dir.file("out.png")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const Bytes output = readBytes(dir.file("out.png"));
    EXPECT_TRUE(pngtest::passesPngcheck(output));
    expectChunks(output, keptChunksJoined(file));
    // tEXt and tIME are dropped while tRNS keeps its place between PLTE and IDAT.
    EXPECT_EQ(pngtest::chunkTypes(output), (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));

    auto before = common::PngToRgba(pngtest::loaded(file));
    auto after = common::PngToRgba(pngtest::loaded(output));
    ASSERT_TRUE(before.ok() && after.ok());
    // The RGBA pixels must be identical before and after, which needs tRNS to survive.
    EXPECT_TRUE(after->hasTransparency());
    EXPECT_EQ(after->pixels, before->pixels);
}

TEST(KordoC, SameFileMayBeInputAndOutput)
{
    testsupport::TempDir dir;
    const std::string original = kSuite + "/ct1n0g04.png";
    ASSERT_TRUE(testsupport::fixtureFile(original));
    // A batch work file: written under its own name, no extension added.
    const std::string file = dir.file("work.tmp");
    std::filesystem::copy_file(original, file);
    // Input and output are the same path.
    const auto run = testsupport::runProgram(kKordoC, {file, file});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(pngtest::chunkTypes(readBytes(file)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // The tool's output keeps only IHDR, IDAT and IEND from this suite file, with the same
    // samples.
    expectSameSamples(original, file);
    // Nothing but the rewritten file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(KordoC, RefusesWhatItCannotRewriteAndLeavesTheOutputAlone)
{
    testsupport::TempDir dir;
    const std::string good = kSuite + "/basn0g01.png";
    // Its bytes are cut and patched below.
    ASSERT_TRUE(testsupport::fixtureFile(good));
    const std::string out = dir.file("keep.png");
    dir.write("keep.png", "old contents");
    // A folder named like a PNG, so reading it must fail as "cannot read".
    std::filesystem::create_directory(dir.file("folder.png"));

    const Bytes goodBytes = readBytes(good);
    Bytes noSignature = goodBytes;
    // Changing the first signature byte makes the file fail as "not a PNG".
    noSignature[0] = 'G';
    writeBytes(dir.file("nosig.png"), noSignature);
    // A signature followed by an IHDR whose declared length is 0x7FFFFFFF, far beyond the 13 bytes
    // that follow.
    Bytes huge(pngtest::kSignature);
    pngtest::put32(huge, 0x7FFFFFFF);
    huge.insert(huge.end(), {'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
    writeBytes(dir.file("huge.png"), huge);
    // Dropping the last 6 bytes cuts the 12-byte IEND chunk through its type and removes its CRC.
    Bytes cut(goodBytes.begin(), goodBytes.end() - 6);
    writeBytes(dir.file("cut.png"), cut);
    // bare.png holds the signature only and empty.png holds no bytes; they give different errors.
    writeBytes(dir.file("bare.png"), pngtest::kSignature);
    writeBytes(dir.file("empty.png"), {});

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* errorPart;
    };
    // Usage errors exit with 2, and read or write failures exit with 1.
    const Case cases[] = {
        {"no arguments", {}, 2, "usage: KordoC"},
        {"one argument", {good}, 2, "usage: KordoC"},
        {"three arguments", {good, out, out}, 2, "usage: KordoC"},
        {"missing input", {dir.file("none.png"), out}, 1, "KordoC: cannot read"},
        {"a folder", {dir.file("folder.png"), out}, 1, "KordoC: cannot read"},
        {"not a PNG", {dir.file("nosig.png"), out}, 1, "not a PNG"},
        {"empty file", {dir.file("empty.png"), out}, 1, "not a PNG"},
        {"chunk longer than the file", {dir.file("huge.png"), out}, 1, "max size error."},
        {"last chunk cut off", {dir.file("cut.png"), out}, 1, "max size error."},
        {"signature only", {dir.file("bare.png"), out}, 1, "no chunks"},
        {"unwritable output", {good, dir.file("no/such/folder/x.png")}, 1, "KordoC: cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = testsupport::runProgram(kKordoC, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.standardError.find(c.errorPart), std::string::npos) << run.standardError;
        EXPECT_EQ(dir.read("keep.png"), "old contents");
    }
    // A failed write must not create the missing folders of the output path.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));

    // The long and short help flags both print usage to standard output and exit with 0.
    for (const char* flag : {"--help", "-h"}) {
        const auto help = testsupport::runProgram(kKordoC, {flag});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.standardOutput.find("KordoC \"input\" \"output\""), std::string::npos);
    }
}

// Rewriting gives merged chunks fresh CRCs and writes a valid signature, so
// a broken file would come out looking sound. Each case is basn3p02.png
// (IHDR gAMA sBIT PLTE IDAT IEND; 2-bit indexed, 4 colours) with one fault.
TEST(KordoC, RefusesBrokenChunkLayoutsAndWritesNothing)
{
    const std::string source = kSuite + "/basn3p02.png";
    ASSERT_TRUE(testsupport::fixtureFile(source));
    const std::vector<pngtest::Chunk> good = pngtest::chunksOf(readBytes(source));
    // The six chunks are IHDR, gAMA, sBIT, PLTE, IDAT and IEND, so good[0], good[3] and good[4]
    // are IHDR, PLTE and IDAT.
    ASSERT_EQ(good.size(), 6u);
    const pngtest::Chunk& header = good[0];
    const pngtest::Chunk& palette = good[3];
    const pngtest::Chunk& data = good[4];
    const auto half = std::ptrdiff_t(data.data.size() / 2);
    // Returns a copy of IHDR with one data byte changed: byte 3 is the low byte of the width, byte
    // 8 the bit depth and byte 9 the colour type.
    const auto headerWith = [&](std::size_t at, std::uint8_t value) {
        pngtest::Chunk changed = header;
        changed.data[at] = value;
        return changed;
    };
    const pngtest::Chunk end{"IEND", {}};
    const pngtest::Chunk text{"tEXt", {'a', 0, 'b'}};

    struct Case {
        const char* name;
        std::vector<pngtest::Chunk> chunks;
        const char* errorPart;
        // SIZE_MAX never equals a chunk index in the loop below, so by default every CRC is valid.
        std::size_t badCrcOf = SIZE_MAX;  // the chunk whose CRC is flipped
    };
    // The offsets count from the file start: IHDR starts at 8 after the signature. IDAT starts at
    // 8 + 25 + 16 + 15 + 24 = 88, with 25 for IHDR, 16 for gAMA, 15 for sBIT and 24 for PLTE. IDAT
    // after IEND starts at 8 + 25 + 24 + 12 = 69. Width 0 turns the 32-pixel width into 0. A
    // 900-byte PLTE has 300 entries, and 15 bytes give 5 entries against a maximum of 4 at 2 bits.
    const Case cases[] = {
        {"bad IHDR CRC", good, "IHDR at 8: stored CRC", 0},
        {"bad IDAT CRC", good, "IDAT at 88: stored CRC", 4},
        {"bad IHDR length", {{"IHDR", Bytes(14, 1)}, palette, data, end}, "IHDR is 14 bytes long, not 13"},
        {"colour type 1", {headerWith(9, 1), palette, data, end}, "IHDR colour type 1"},
        {"16-bit indexed", {headerWith(8, 16), palette, data, end}, "IHDR bit depth 16 with colour type 3"},
        {"width 0", {headerWith(3, 0), palette, data, end}, "IHDR size 0 x 32"},
        {"IHDR not first", {good[1], header, palette, data, end}, "the first chunk is gAMA"},
        {"300-entry PLTE", {headerWith(8, 8), {"PLTE", Bytes(900, 7)}, data, end}, "PLTE has 300 entries (1 to 256"},
        {"5 colours at 2 bits", {header, {"PLTE", Bytes(15, 7)}, data, end}, "PLTE has 5 entries (1 to 4 at bit depth 2)"},
        {"PLTE of 10 bytes", {header, {"PLTE", Bytes(10, 7)}, data, end}, "not a multiple of 3"},
        {"two PLTE", {header, palette, palette, data, end}, "a second PLTE"},
        {"no PLTE", {header, data, end}, "no PLTE before the image data"},
        {"no IDAT", {header, palette, end}, "no IDAT chunk"},
        {"IDAT split by tEXt",
         {header, palette, {"IDAT", Bytes(data.data.begin(), data.data.begin() + half)}, text,
          {"IDAT", Bytes(data.data.begin() + half, data.data.end())}, end},
         "is split from the image data before it by tEXt"},
        {"IDAT after IEND", {header, palette, end, data}, "IDAT at 69 comes after IEND"},
        {"no IEND", {header, palette, data}, "no IEND chunk"},
        {"type with a digit", {header, {"sB1T", {1, 1, 1}}, palette, data, end}, "not four ASCII letters"},
    };
    testsupport::TempDir dir;
    // The output goes into its own folder, so the in.png written beside it doesn't count in the
    // emptiness check.
    const std::filesystem::path outFolder = dir.path() / "out";
    std::filesystem::create_directory(outFolder);
    const std::string out = (outFolder / "out.png").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = pngtest::kSignature;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            Bytes bytes = pngtest::chunk(c.chunks[i].type, c.chunks[i].data);
            // Flipping the low bit of the CRC's last byte makes the stored CRC disagree with the
            // data.
            if (i == c.badCrcOf)
                bytes.back() ^= 0x01;
            file.insert(file.end(), bytes.begin(), bytes.end());
        }
        const std::string input = dir.file("in.png");
        writeBytes(input, file);
        const auto run = testsupport::runProgram(kKordoC, {input, out});
        EXPECT_EQ(run.exitCode, 1);
        // Every layout fault is reported as a read failure of the input with the "broken PNG"
        // prefix, followed by the case's detail.
        EXPECT_NE(run.standardError.find("KordoC: cannot read " + input + ": broken PNG: "), std::string::npos)
            << run.standardError;
        EXPECT_NE(run.standardError.find(c.errorPart), std::string::npos) << run.standardError;
        // Neither the output nor a temporary file beside it.
        EXPECT_TRUE(std::filesystem::is_empty(outFolder));
    }
}

// Every x*.png of the suite is one a reader must refuse.
TEST(KordoC, RefusesEveryBrokenSuiteFile)
{
    ASSERT_TRUE(testsupport::fixtureFolder(kSuite));
    testsupport::TempDir dir;
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
        const std::string name = entry.path().filename().string();
        // Only the suite files whose names start with 'x' are selected.
        if (!entry.is_regular_file() || entry.path().extension() != ".png" || name[0] != 'x')
            continue;
        SCOPED_TRACE(name);
        const auto run = testsupport::runProgram(kKordoC, {entry.path().string(), dir.file("out.png")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.standardError.find("KordoC: cannot read " + entry.path().string()), std::string::npos)
            << run.standardError;
        // The output would land directly in dir, so an empty dir shows that neither the output nor
        // a temporary file was written.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        ++checked;
    }
    // At least 14 broken files must be found, so that a missing folder cannot pass.
    EXPECT_GE(checked, 14);
}
