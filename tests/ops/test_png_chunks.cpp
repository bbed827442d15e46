// SPDX-License-Identifier: MIT
// The PNG chunk tool's logic: reading chunks as bytes, "treat", saving and
// bounds.

#include "common/image/png_conversions.h"
#include "common/png_test_support.h"
#include "ops/png_chunks.h"
#include "png_chunk_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using ops::TVx_PNGChank;
using pngtest::Bytes;
using pngtest::Fixture;
using pngtest::indexedPng;

namespace {

// Collects each chunk's name in list order, so a whole chunk sequence can be checked against an
// expected vector in one assertion.
std::vector<std::string> names(const ops::TVx_PNGChankList& chunks)
{
    std::vector<std::string> out;
    for (const TVx_PNGChank& c : chunks)
        out.push_back(c.ChunkName());
    return out;
}

// Parses with the given CRC table. On failure it records a non-fatal failure carrying the parser's
// message and returns an empty PngChunkFile, so the caller keeps running and fails on its own
// later checks instead of reading a missing value.
ops::PngChunkFile parse(const Bytes& file, const ops::CrcTable& table)
{
    auto parsed = ops::ParsePngChunks(file, &table);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message);
    return parsed.ok() ? std::move(parsed.value()) : ops::PngChunkFile{};
}

} // namespace

// An indexed file with three IDATs and one tEXt. With everything selected and no prompts, treating
// should drop tEXt and fuse the IDAT run into one chunk, and the result must still decode to the
// fixture's pixels.
TEST(PngChunksTest, TreatMergesTheIdatRunAndDropsTheText)
{
    const ops::CrcTable table = ops::MakeCrcTable();
    // A tEXt body is a keyword, a zero byte as separator, then the text.
    const Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    const Fixture f = indexedPng(3, {{"tEXt", text}});
    ops::PngChunkFile parsed = parse(f.file, table);
    ASSERT_EQ(names(parsed.chunks),
              (std::vector<std::string>{"IHDR", "PLTE", "tEXt", "IDAT", "IDAT", "IDAT", "IEND"}));
    EXPECT_TRUE(parsed.indexed);
    // The first chunk begins right after the 8-byte PNG signature.
    EXPECT_EQ(parsed.chunks[0].Offset, 8);
    // Every chunk here except tEXt is reported as needed, so ChunkNeeded's answer depends on the
    // name alone.
    for (const TVx_PNGChank& c : parsed.chunks)
        EXPECT_EQ(ops::ChunkNeeded(c.ChunkName()), c.ChunkName() != "tEXt");
    // Taken before treatment: the merged IDAT must keep the first IDAT's offset and carry the
    // three lengths summed.
    const std::int64_t firstIdat = parsed.chunks[3].Offset;
    const std::int32_t total = parsed.chunks[3].Length + parsed.chunks[4].Length + parsed.chunks[5].Length;

    std::vector<bool> selected(parsed.chunks.size(), true);
    int questions = 0;
    // The comma expression counts the call and then answers Yes; no chunk in this file should
    // raise a question.
    ops::TreatChunks(parsed.chunks, selected, parsed.indexed, [&](const std::string&) { return ++questions, true; });
    EXPECT_EQ(questions, 0);
    ASSERT_EQ(names(parsed.chunks), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    const TVx_PNGChank& idat = parsed.chunks[2];
    EXPECT_EQ(idat.Offset, firstIdat);
    EXPECT_EQ(idat.Length, total);
    // The expected CRC is zlib's crc32 over the type bytes "IDAT" followed by all of the fixture's
    // image data, which is what one merged IDAT covers.
    Bytes body = {'I', 'D', 'A', 'T'};
    body.insert(body.end(), f.idat.begin(), f.idat.end());
    EXPECT_EQ(idat.Crc, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
    // The selection vector is kept in step with the chunk list after removals and merges.
    EXPECT_EQ(selected.size(), parsed.chunks.size());

    // The serialized bytes must pass the external PNG checker and decode back to the fixture's 4x3
    // image, pixel for pixel.
    const Bytes written = ops::SerializeChunks(parsed.chunks);
    EXPECT_TRUE(pngtest::passesPngcheck(written));
    common::TNkDIB back;
    const common::TPNGObject reread = pngtest::loaded(written);
    ASSERT_TRUE(common::PngToImage(&reread, &back).ok());
    ASSERT_EQ(back.width(), 4);
    ASSERT_EQ(back.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(back.colorAt(x, y), f.image.colorAt(x, y)) << x << "," << y;
}

// Unknown chunks: vpAg is removed without a question, FOOD raises a question whose answer decides
// its fate, and rows left unselected stay even when every answer is Yes.
TEST(PngChunksTest, UnknownChunksByNameAndSelection)
{
    const ops::CrcTable table = ops::MakeCrcTable();
    struct Case {
        std::string label;
        std::vector<std::pair<std::string, Bytes>> extra;
        std::vector<bool> select;  // by row; empty: all
        // answer is returned for every question; asked lists the names the callback must see, in
        // order; left lists the chunk names after treatment.
        bool answer;
        std::vector<std::string> asked, left;
    };
    const std::vector<Case> cases = {
        {"vpAg goes silently", {{"vpAg", {0, 0, 0, 1}}}, {}, false, {}, {"IHDR", "PLTE", "IDAT", "IEND"}},
        {"FOOD kept on No", {{"FOOD", {1}}}, {}, false, {"FOOD"}, {"IHDR", "PLTE", "FOOD", "IDAT", "IEND"}},
        {"FOOD removed on Yes", {{"FOOD", {1}}}, {}, true, {"FOOD"}, {"IHDR", "PLTE", "IDAT", "IEND"}},
        {"unselected rows stay", {{"vpAg", {1}}, {"FOOD", {1}}}, {true, true, false, false, true, true}, true, {},
         {"IHDR", "PLTE", "vpAg", "FOOD", "IDAT", "IEND"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ops::PngChunkFile parsed = parse(indexedPng(1, c.extra).file, table);
        // An empty select means every row is selected. Otherwise the vector lines up with the
        // parsed rows: IHDR, PLTE, the extras, IDAT, IEND.
        std::vector<bool> selected = c.select.empty() ? std::vector<bool>(parsed.chunks.size(), true) : c.select;
        std::vector<std::string> asked;
        ops::TreatChunks(parsed.chunks, selected, parsed.indexed, [&](const std::string& name) {
            asked.push_back(name);
            return c.answer;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(names(parsed.chunks), c.left);
    }
    // The name is wrapped in double quotes and any quote inside it is doubled, so FO"D becomes
    // "FO""D".
    EXPECT_EQ(ops::UnknownCriticalQuestion("FO\"D"), "\"FO\"\"D\" is \na unknown necessary chank.\nDo you remove this chank ?");
}

// The console tool keeps the tRNS a decoder applies; a repeated one or one
// after the image data is ignored by decoders and goes, and the IDAT run
// around a dropped one is joined.
TEST(PngChunksTest, KordocSelectionKeepsOnlyTheAppliedTransparency)
{
    const ops::CrcTable table = ops::MakeCrcTable();
    struct Case {
        std::string label;
        std::vector<std::string> chunks;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"before the image data", {"IHDR", "PLTE", "tRNS", "tEXt", "IDAT", "IDAT", "IEND"},
         {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}},
        {"the first of two", {"IHDR", "PLTE", "tRNS", "tRNS", "IDAT", "IEND"},
         {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}},
        {"after the image data", {"IHDR", "PLTE", "IDAT", "tRNS", "IDAT", "IEND"}, {"IHDR", "PLTE", "IDAT", "IEND"}},
        {"none", {"IHDR", "gAMA", "IDAT", "IEND"}, {"IHDR", "IDAT", "IEND"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each synthetic chunk has a one-byte body. Bytes holds the four name bytes and then the
        // data byte 7, Length is 1, and RecalcCrc fills the CRC from the attached table.
        ops::TVx_PNGChankList chunks;
        for (const std::string& name : c.chunks) {
            TVx_PNGChank chunk;
            chunk.Table = &table;
            chunk.Length = 1;
            chunk.Bytes.assign(name.begin(), name.end());
            chunk.Bytes.push_back(7);
            chunk.RecalcCrc();
            chunks.push_back(std::move(chunk));
        }
        // KordocSelection gives one flag per chunk. Because every question is answered No, the
        // expected lists show only what selection and treatment remove without a Yes; in "after
        // the image data" the two IDATs around the dropped tRNS are joined into one.
        std::vector<bool> selected = ops::KordocSelection(chunks);
        ASSERT_EQ(selected.size(), chunks.size());
        ops::TreatChunks(chunks, selected, true, [](const std::string&) { return false; });
        EXPECT_EQ(names(chunks), c.left);
    }
}

// Passing indexed=false for a file that has a palette makes PLTE the one chunk that raises a
// question.
TEST(PngChunksTest, PaletteOfATruecolourImageIsAskedAbout)
{
    const ops::CrcTable table = ops::MakeCrcTable();
    ops::PngChunkFile parsed = parse(indexedPng(1, {}).file, table);
    std::vector<bool> selected(parsed.chunks.size(), true);
    std::vector<std::string> asked;
    ops::TreatChunks(parsed.chunks, selected, /*indexed=*/false, [&](const std::string& name) {
        asked.push_back(name);
        return false;
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"PLTE"}));
}

// The merge works only on selected rows.
TEST(PngChunksTest, OnlyTheLastTwoOfThreeIdatsSelectedMergeThoseTwo)
{
    const ops::CrcTable table = ops::MakeCrcTable();
    ops::PngChunkFile parsed = parse(indexedPng(3, {}).file, table);
    ASSERT_EQ(parsed.chunks.size(), 6u);  // IHDR PLTE IDAT IDAT IDAT IEND
    const std::int32_t first = parsed.chunks[2].Length;
    const std::int64_t secondOffset = parsed.chunks[3].Offset;
    const std::int32_t lastTwo = parsed.chunks[3].Length + parsed.chunks[4].Length;
    // Only rows 3 and 4, the second and third IDAT, are selected. The first IDAT keeps its own
    // length, while the merged chunk takes the second IDAT's offset and the sum of the last two
    // lengths. An empty callback is passed.
    std::vector<bool> selected = {false, false, false, true, true, false};
    ops::TreatChunks(parsed.chunks, selected, true, {});
    ASSERT_EQ(names(parsed.chunks), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IDAT", "IEND"}));
    EXPECT_EQ(parsed.chunks[2].Length, first);
    EXPECT_EQ(parsed.chunks[3].Offset, secondOffset);
    EXPECT_EQ(parsed.chunks[3].Length, lastTwo);
}

// Each broken file must be rejected with an error message that starts with kMaxSizeError.
TEST(PngChunksTest, LengthsBeyondTheFileStopTheLoad)
{
    const ops::CrcTable table = ops::MakeCrcTable();
    const Bytes good = indexedPng(1, {}).file;
    // Writes a big-endian 32-bit length into a copy, as PNG stores chunk lengths. Offset 8 is
    // IHDR's length field, directly after the signature.
    auto withLength = [](Bytes file, std::size_t at, std::uint32_t length) {
        file[at] = std::uint8_t(length >> 24);
        file[at + 1] = std::uint8_t(length >> 16);
        file[at + 2] = std::uint8_t(length >> 8);
        file[at + 3] = std::uint8_t(length);
        return file;
    };
    // IEND is the final 12 bytes: 4 for length, 4 for type, no data, 4 for CRC. Giving it length
    // 20 asks for data past the end, and cutting 10 bytes leaves only 2 bytes of its length field.
    const std::size_t lastChunk = good.size() - 12;  // IEND
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"2^31 - 1", withLength(good, 8, 0x7FFFFFFF)},
        {"2^31", withLength(good, 8, 0x80000000)},
        {"all ones", withLength(good, 8, 0xFFFFFFFF)},
        {"the file size", withLength(good, 8, std::uint32_t(good.size()))},
        {"past the end", withLength(good, lastChunk, 20)},
        {"length cut off", Bytes(good.begin(), good.end() - 10)},
    };
    for (const auto& [label, file] : cases) {
        auto parsed = ops::ParsePngChunks(file, &table);
        ASSERT_FALSE(parsed.ok()) << label;
        // rfind(prefix, 0) returns 0 only when the message begins with the prefix.
        EXPECT_EQ(parsed.error().message.rfind(ops::kMaxSizeError, 0), 0u) << label << ": " << parsed.error().message;
    }
    // A stored CRC that is wrong is kept as it is.
    Bytes badCrc = good;
    // Flips the last byte of IEND's CRC. Parsing still succeeds, and serializing gives back the
    // same bytes, so a stored CRC is written back unchanged rather than recomputed.
    badCrc[good.size() - 1] ^= 0xFF;
    EXPECT_EQ(ops::SerializeChunks(parse(badCrc, table).chunks), badCrc);
}

// The chunk tool's window loads through this: a broken file never reaches
// its list, so it cannot be saved with fresh CRCs.
TEST(PngChunksTest, LoadRefusesABrokenLayoutThatParsingKeeps)
{
    // Both files parse from memory, but only LoadPngChunks, which reads from a path, rejects the
    // one whose IHDR CRC is wrong.
    const ops::CrcTable table = ops::MakeCrcTable();
    testsupport::TempDir dir;
    const Bytes good = indexedPng(2, {}).file;
    Bytes badCrc = good;
    // IHDR covers bytes 8 to 32: 4 for length, 4 for type, 13 of data, then a CRC at 29 to 32, so
    // index 32 is the CRC's last byte.
    badCrc[33 - 1] ^= 0x01;  // the last byte of IHDR's CRC
    struct Case {
        const char* name;
        Bytes bytes;
        bool sound;
    };
    for (const auto& [name, bytes, sound] : {Case{"good.png", good, true}, Case{"bad.png", badCrc, false}}) {
        SCOPED_TRACE(name);
        // Written to a temporary directory because LoadPngChunks takes a path.
        std::ofstream(dir.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        EXPECT_TRUE(ops::ParsePngChunks(bytes, &table).ok());
        const auto loaded = ops::LoadPngChunks(dir.file(name), &table);
        ASSERT_EQ(loaded.ok(), sound);
        if (!sound) {
            // The message names the chunk and its offset, 8.
            EXPECT_EQ(loaded.error().message.rfind("broken PNG: IHDR at 8: stored CRC", 0), 0u)
                << loaded.error().message;
        }
    }
}

TEST(PngChunksTest, SaveNamesGetPngUnlessTheyHaveIt)
{
    // ".png" is added unless the path already ends in it, compared without regard to case; another
    // extension such as .bmp is kept, with .png added after it.
    EXPECT_EQ(ops::KordoSavePath("/d/out"), "/d/out.png");
    EXPECT_EQ(ops::KordoSavePath("/d/x.PNG"), "/d/x.PNG");
    EXPECT_EQ(ops::KordoSavePath("/d/x.bmp"), "/d/x.bmp.png");
}
