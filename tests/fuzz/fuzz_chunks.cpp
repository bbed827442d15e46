// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the chunk reader. Whatever it accepts goes
// through the chunk treatment (everything selected, then every other chunk)
// and is written out; the written file must read back as the same chunks,
// and a file the layout check accepts must still pass it once treated.
// The last input byte decides whether unknown critical chunks are removed.

#include "ops/png_chunks.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool upperAscii(std::uint8_t c)
{
    return c >= 'A' && c <= 'Z';
}

void checkWellFormed(const ops::TVx_PNGChankList& chunks)
{
    for (const ops::TVx_PNGChank& chunk : chunks) {
        check(chunk.Length >= 0);
        check(chunk.Bytes.size() == std::size_t(chunk.Length) + 4);
    }
}

void checkReadsBack(const ops::TVx_PNGChankList& chunks, const ops::CrcTable& table)
{
    const std::vector<std::uint8_t> bytes = ops::SerializeChunks(chunks);
    const auto again = ops::ParsePngChunks(bytes, &table);
    check(again.ok());
    check(again->chunks.size() == chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        check(again->chunks[i].Length == chunks[i].Length);
        check(again->chunks[i].Bytes == chunks[i].Bytes);
        check(again->chunks[i].Crc == chunks[i].Crc);
    }
}

std::vector<std::uint8_t> joinedImageData(const ops::TVx_PNGChankList& chunks)
{
    std::vector<std::uint8_t> data;
    for (const ops::TVx_PNGChank& chunk : chunks)
        if (chunk.ChunkName() == "IDAT")
            data.insert(data.end(), chunk.ChunkData().begin(), chunk.ChunkData().end());
    return data;
}

void treat(const ops::PngChunkFile& file, const ops::CrcTable& table, bool everything, bool removeCritical)
{
    ops::TVx_PNGChankList chunks = file.chunks;
    std::vector<bool> selected(chunks.size());
    for (std::size_t i = 0; i < selected.size(); ++i)
        selected[i] = everything || i % 2 == 0;
    ops::TreatChunks(chunks, selected, file.indexed, [&](const std::string& name) {
        check(name.size() == 4);
        return removeCritical;
    });
    check(selected.size() == chunks.size());
    checkWellFormed(chunks);
    if (everything) {
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            check(upperAscii(chunks[i].Bytes[0]));
            if (chunks[i].ChunkName() == "IDAT")
                check(i + 1 == chunks.size() || chunks[i + 1].ChunkName() != "IDAT");
        }
        // Only an answer to the question can drop image data.
        if (!removeCritical)
            check(joinedImageData(chunks) == joinedImageData(file.chunks));
        // What KordoC accepts comes out sound, whatever is answered.
        if (ops::CheckPngLayout(file.chunks).ok())
            check(ops::CheckPngLayout(chunks).ok());
    }
    checkReadsBack(chunks, table);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ops::CrcTable table = ops::MakeCrcTable();
    const std::span<const std::uint8_t> bytes(data, size);
    const auto file = ops::ParsePngChunks(bytes, &table);
    if (!file)
        return 0;
    checkWellFormed(file->chunks);
    const bool removeCritical = size > 0 && (data[size - 1] & 1) != 0;
    treat(file.value(), table, true, removeCritical);
    treat(file.value(), table, false, !removeCritical);
    return 0;
}
