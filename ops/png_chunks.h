// SPDX-License-Identifier: MIT
#pragma once
// The chunks of a PNG file as bytes: reading them without decoding, merging
// IDAT runs, dropping ancillary chunks, and writing them back.

#include "common/result.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace ops {

using CrcTable = std::array<std::uint32_t, 256>;

// The CRC-32 table of PNG (reflected polynomial 0xEDB88320).
CrcTable MakeCrcTable();
// CRC-32 of bytes: start with all ones, complement at the end.
std::uint32_t Crc32(const CrcTable& table, std::span<const std::uint8_t> bytes);

inline constexpr const char* kMaxSizeError = "max size error.";

class TVx_PNGChank {
public:
    // Reads the chunk at pos of file and moves pos past it. A length of 2^31
    // or more, one not below the file size, or a chunk running past the end
    // of the file gives the error "max size error.".
    static common::Result<TVx_PNGChank> Read(std::span<const std::uint8_t> file, std::size_t& pos,
                                            const CrcTable* table);
    // An IDAT chunk with the data of both, the one with the smaller offset
    // first, at that offset, with a fresh CRC.
    static TVx_PNGChank CreateMerged(const TVx_PNGChank& first, const CrcTable* table, const TVx_PNGChank& second);

    std::string ChunkName() const;
    std::span<const std::uint8_t> ChunkType() const { return {Bytes.data(), 4}; }
    std::span<const std::uint8_t> ChunkData() const { return {Bytes.data() + 4, Bytes.size() - 4}; }
    void RecalcCrc();

    std::int64_t Offset = 0;            // of the length field in the source file
    std::int32_t Length = 0;            // data bytes
    std::vector<std::uint8_t> Bytes;    // type and data
    std::uint32_t Crc = 0;              // as stored, or computed for a merged chunk
    const CrcTable* Table = nullptr;
};

using TVx_PNGChankList = std::vector<TVx_PNGChank>;

struct PngChunkFile {
    TVx_PNGChankList chunks;
    bool hasHeader = false;   // an IHDR was read
    bool indexed = false;     // its colour type is 3
};

// Every chunk after the first 8 bytes (the signature is not checked), as
// stored: a wrong CRC or a broken layout is kept.
common::Result<PngChunkFile> ParsePngChunks(std::span<const std::uint8_t> file, const CrcTable* table);
// The file's chunks, refused unless CheckPngLayout accepts them.
common::Result<PngChunkFile> LoadPngChunks(const std::string& path, const CrcTable* table);

// Whether chunks make a PNG that may be rewritten: every type four ASCII
// letters and every CRC right; IHDR first, 13 bytes of allowed values;
// at most one PLTE, before the image data, of 1 to 256 entries (no more than
// the bit depth reaches for colour type 3, which needs one; none for gray);
// one or more IDAT chunks in one unbroken run; IEND, empty, last. The error
// names the first fault found and the chunk's offset.
common::Result<void> CheckPngLayout(const TVx_PNGChankList& chunks);

// "IHDR", "PLTE", "IDAT", "IEND" and every name starting with an upper-case
// ASCII letter.
bool ChunkNeeded(const std::string& name);

inline constexpr const char* kUnknownCriticalTitle = "unknown necessary chank";
std::string UnknownCriticalQuestion(const std::string& name);

// Visits the selected chunks from the last to the first: keeps IHDR, IEND
// and (for an indexed image) PLTE, merges an IDAT with an IDAT after it,
// removes ancillary chunks, and asks removeCritical (true: remove) about
// any other critical one. selected runs parallel to chunks and is kept so.
void TreatChunks(TVx_PNGChankList& chunks, std::vector<bool>& selected, bool indexed,
                 const std::function<bool(const std::string& name)>& removeCritical);

// The selection the console tool KordoC treats: every chunk but the tRNS
// that decoders apply (the first, if it comes before the image data), whose
// loss would change the pixels (transparent ones turn opaque). A misplaced
// or repeated tRNS changes nothing and stays selected. The chunk tool's
// window leaves that choice to the user.
std::vector<bool> KordocSelection(const TVx_PNGChankList& chunks);

// The file: signature, then every chunk's length, type, data and CRC.
std::vector<std::uint8_t> SerializeChunks(const TVx_PNGChankList& chunks);
// Writes the file through an 8192-byte buffer into a temporary file beside
// path, renamed over it when complete.
common::Result<void> SaveChunks(const std::string& path, const TVx_PNGChankList& chunks);

// path with ".png" appended unless its lower-cased extension is ".png".
std::string KordoSavePath(const std::string& path);

} // namespace ops
