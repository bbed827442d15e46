// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the PNG tests: chunks built and walked by hand, pngcheck, and
// loading and saving that fail the test on an error.

#include "common/image/png_deflate.h"
#include "common/image/png_object.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

using Bytes = std::vector<std::uint8_t>;
using common::TPNGObject;

// The eight bytes every PNG file begins with; chunksOf compares the start of a file against them
// before it walks any chunk.
inline const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Writes the most significant byte first, the order PNG uses for chunk lengths and CRCs; for
// example 13 becomes 00 00 00 0D.
inline void put32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// Reads four big-endian bytes back into a value; it does no bounds check, so callers make sure at
// + 4 is within the data.
inline std::uint32_t get32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A whole chunk: length, type, data, CRC of type and data.
inline Bytes chunk(const std::string& type, const Bytes& data)
{
    Bytes out;
    put32(out, std::uint32_t(data.size()));
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    // The CRC covers the type and the data but not the length field, computed with zlib's crc32
    // starting from 0.
    put32(out, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
    return out;
}

struct Chunk {
    std::string type;
    Bytes data;
};

// Walks the chunks of a written file; a malformed file fails the test.
inline std::vector<Chunk> chunksOf(const Bytes& file)
{
    std::vector<Chunk> chunks;
    if (file.size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
        ADD_FAILURE() << "no PNG signature";
        return chunks;
    }
    std::size_t at = 8;
    while (at < file.size()) {
        // Every chunk needs at least 12 bytes (length, type, CRC), even when its data is empty.
        if (file.size() - at < 12) {
            ADD_FAILURE() << "chunk header cut at " << at;
            break;
        }
        const std::uint32_t length = get32(file, at);
        // Written as a subtraction so that a length near 2^32 cannot wrap at + 12 + length around;
        // the check above keeps file.size() - at - 12 from going below zero.
        if (file.size() - at - 12 < length) {
            ADD_FAILURE() << "chunk data cut at " << at;
            break;
        }
        Chunk c{std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
                Bytes(file.begin() + long(at) + 8, file.begin() + long(at + 8 + length))};
        // The CRC starts at the type, 4 bytes past the length field, and spans length + 4 bytes.
        const std::uint32_t crc = std::uint32_t(crc32(0, file.data() + at + 4, uInt(length + 4)));
        // A wrong CRC only marks the test as failed; the walk goes on, so the remaining chunks are
        // still returned.
        EXPECT_EQ(get32(file, at + 8 + length), crc) << "CRC of " << c.type;
        chunks.push_back(std::move(c));
        at += 12 + length;
    }
    return chunks;
}

inline std::vector<std::string> chunkTypes(const Bytes& file)
{
    std::vector<std::string> types;
    for (const Chunk& c : chunksOf(file))
        types.push_back(c.type);
    return types;
}

// Runs pngcheck on the bytes; its output when it complains.
inline ::testing::AssertionResult passesPngcheck(const Bytes& file)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("checked.png");
    dir.write("checked.png", std::string(file.begin(), file.end()));
    const testsupport::RunResult run = testsupport::runProgram("/usr/bin/pngcheck", {path});
    // Any non-zero exit fails, with both output streams attached so the complaint shows in the
    // test log.
    if (run.exitCode != 0)
        return ::testing::AssertionFailure() << "pngcheck: " << run.standardOutput << run.standardError;
    return ::testing::AssertionSuccess();
}

inline TPNGObject loaded(const Bytes& file)
{
    TPNGObject png;
    const common::Result<void> result = png.loadFromBytes(file);
    // The failure is recorded but the object is still returned, so the calling test carries on
    // with whatever loading left in it.
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return png;
}

inline Bytes saved(const TPNGObject& png)
{
    common::Result<Bytes> bytes = png.saveToBytes();
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().message);
    // Gives empty bytes on failure, so later comparisons also fail instead of reading an error
    // result.
    return bytes.ok() ? *bytes : Bytes{};
}

// The IDAT data joined and inflated.
inline Bytes inflatedImageData(const Bytes& file)
{
    Bytes stream;
    for (const Chunk& c : chunksOf(file))
        if (c.type == "IDAT")
            stream.insert(stream.end(), c.data.begin(), c.data.end());
    // The joined IDAT data is one zlib stream; the output is capped at 1 << 30 bytes.
    common::Result<Bytes> out = common::ZlibInflate(stream, std::size_t(1) << 30);
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().message);
    return out.ok() ? *out : Bytes{};
}

} // namespace pngtest
