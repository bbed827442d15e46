// SPDX-License-Identifier: MIT
#include "ops/png_chunks.h"

#include "common/platform/file_names.h"
#include "common/platform/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace ops {

namespace {

// The eight PNG signature bytes. They are written at the start of every saved file, but parsing
// only skips their length without comparing them.
constexpr std::array<std::uint8_t, 8> kSignature{137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t kWriteBuffer = 8192;
// The size cap handed to readRegularFile, 2^32 bytes.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 32;

// Most significant byte first; the caller must make sure four bytes are there.
std::uint32_t readBigEndian(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// In PNG, an upper-case first letter of a chunk type marks the chunk as critical; a lower-case one
// marks it ancillary.
bool upperAscii(char c)
{
    return c >= 'A' && c <= 'Z';
}

common::Error maxSizeError(const std::string& detail)
{
    // The message reads, for example, "max size error. (chunk at 8 runs past the end of the
    // file)".
    return common::makeError(common::ErrorCode::BadFormat, std::string(kMaxSizeError) + " (" + detail + ")");
}

// Collects bytes in a fixed buffer and hands full buffers to a file.
class BufferedWriter {
public:
    explicit BufferedWriter(int fd) : m_fd(fd) {}
    // Each byte goes into the buffer, and a full buffer is written out at once. After false the
    // caller stops using the writer.
    bool put(std::span<const std::uint8_t> bytes)
    {
        for (std::uint8_t b : bytes) {
            m_buffer[m_used++] = b;
            if (m_used == m_buffer.size() && !flush())
                return false;
        }
        return true;
    }
    bool flush()
    {
        // write may take fewer bytes than asked, so the loop resumes from done; a call interrupted
        // by a signal (EINTR) is retried, and any other error fails. m_used is reset only after
        // every byte is out.
        std::size_t done = 0;
        while (done < m_used) {
            const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_used - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += std::size_t(n);
        }
        m_used = 0;
        return true;
    }

private:
    int m_fd;
    std::array<std::uint8_t, kWriteBuffer> m_buffer{};
    // Bytes held in m_buffer and not yet written.
    std::size_t m_used = 0;
};

common::Error layoutError(const std::string& detail)
{
    return common::makeError(common::ErrorCode::BadFormat, "broken PNG: " + detail);
}

std::string hex32(std::uint32_t v)
{
    // Eight hexadecimal digits plus the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

bool asciiLetters(std::span<const std::uint8_t> type)
{
    // ORing with 0x20 turns an upper-case letter into its lower-case one ('Q' 0x51 becomes 0x71
    // 'q'), so one range check covers both cases.
    return std::all_of(type.begin(), type.end(), [](std::uint8_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
}

// The IHDR fields: width and height 1 to 2^31 - 1, a bit depth the colour
// type allows, compression and filter method 0, interlace method 0 or 1.
common::Result<void> checkHeader(const TVx_PNGChank& chunk, int& colourType, int& bitDepth)
{
    if (chunk.Length != 13)
        return layoutError("IHDR is " + std::to_string(chunk.Length) + " bytes long, not 13");
    // Reading up to d[12] relies on the 13-byte check above.
    const std::uint8_t* d = chunk.ChunkData().data();
    const std::uint32_t width = readBigEndian(d);
    const std::uint32_t height = readBigEndian(d + 4);
    if (width == 0 || width > 0x7FFFFFFFu || height == 0 || height > 0x7FFFFFFFu)
        return layoutError("IHDR size " + std::to_string(width) + " x " + std::to_string(height) +
                           " (each side 1 to 2147483647)");
    // Data offsets: 8 is the bit depth, 9 the colour type, 10 the compression method, 11 the
    // filter method and 12 the interlace method.
    bitDepth = d[8];
    colourType = d[9];
    bool allowed = false;
    // An unknown colour type returns here, before any bit-depth check.
    switch (colourType) {
    case 0: allowed = bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16; break;
    case 3: allowed = bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8; break;
    case 2:
    case 4:
    case 6: allowed = bitDepth == 8 || bitDepth == 16; break;
    default:
        return layoutError("IHDR colour type " + std::to_string(colourType) + " (0, 2, 3, 4 or 6)");
    }
    if (!allowed)
        return layoutError("IHDR bit depth " + std::to_string(bitDepth) + " with colour type " +
                           std::to_string(colourType));
    if (d[10] != 0 || d[11] != 0)
        return layoutError("IHDR compression method " + std::to_string(d[10]) + ", filter method " +
                           std::to_string(d[11]) + " (both must be 0)");
    if (d[12] > 1)
        return layoutError("IHDR interlace method " + std::to_string(d[12]) + " (0 or 1)");
    return {};
}

} // namespace

CrcTable MakeCrcTable()
{
    CrcTable table{};
    // Each entry is byte n run through eight shift-and-XOR steps of the reflected polynomial.
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

std::uint32_t Crc32(const CrcTable& table, std::span<const std::uint8_t> bytes)
{
    // Given a chunk's Bytes, this covers the type and data but not the length, as PNG's CRC does.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

common::Result<TVx_PNGChank> TVx_PNGChank::Read(std::span<const std::uint8_t> file, std::size_t& pos,
                                                const CrcTable* table)
{
    TVx_PNGChank chunk;
    chunk.Table = table;
    // The offset is recorded before pos moves, so it names the chunk's length field.
    chunk.Offset = std::int64_t(pos);
    // The callers only read while pos is below the file size, so the subtraction cannot wrap.
    if (file.size() - pos < 4)
        return maxSizeError("length field cut off at " + std::to_string(pos));
    const std::uint32_t length = readBigEndian(file.data() + pos);
    // Held as a signed 32-bit value: 2^31 and more is negative.
    if (length >= 0x80000000u || std::uint64_t(length) >= file.size())
        return maxSizeError("chunk at " + std::to_string(pos) + " declares " + std::to_string(length) + " bytes");
    const std::size_t end = pos + 4 + 4 + std::size_t(length) + 4;
    if (end > file.size())
        return maxSizeError("chunk at " + std::to_string(pos) + " runs past the end of the file");
    chunk.Length = std::int32_t(length);
    // Bytes takes the type and data, from pos + 4 up to the CRC.
    chunk.Bytes.assign(file.begin() + std::ptrdiff_t(pos + 4), file.begin() + std::ptrdiff_t(pos + 8 + length));
    // The stored CRC is only kept here; CheckPngLayout compares it.
    chunk.Crc = readBigEndian(file.data() + pos + 8 + length);
    pos = end;
    return chunk;
}

TVx_PNGChank TVx_PNGChank::CreateMerged(const TVx_PNGChank& first, const CrcTable* table, const TVx_PNGChank& second)
{
    // The chunk with the smaller Offset supplies the first data; on equal offsets, first is used.
    const TVx_PNGChank& lower = first.Offset <= second.Offset ? first : second;
    const TVx_PNGChank& upper = &lower == &first ? second : first;
    TVx_PNGChank merged;
    merged.Table = table;
    merged.Offset = lower.Offset;
    // Lengths are below 2^31 each; the sum is clamped rather than wrapped
    // (TreatChunks never merges beyond that).
    merged.Length = std::int32_t(std::min<std::int64_t>(std::int64_t(lower.Length) + upper.Length, 0x7FFFFFFF));
    merged.Bytes.reserve(4 + std::size_t(lower.Length) + std::size_t(upper.Length));
    // Assigning the four type bytes keeps the capacity reserved above.
    merged.Bytes = {'I', 'D', 'A', 'T'};
    const auto lowerData = lower.ChunkData();
    const auto upperData = upper.ChunkData();
    merged.Bytes.insert(merged.Bytes.end(), lowerData.begin(), lowerData.end());
    merged.Bytes.insert(merged.Bytes.end(), upperData.begin(), upperData.end());
    merged.RecalcCrc();
    return merged;
}

std::string TVx_PNGChank::ChunkName() const
{
    // Needs at least the four type bytes in Bytes.
    return std::string(Bytes.begin(), Bytes.begin() + 4);
}

void TVx_PNGChank::RecalcCrc()
{
    // The fallback table is built once, on first use, and serves chunks that carry no table.
    static const CrcTable fallback = MakeCrcTable();
    Crc = Crc32(Table != nullptr ? *Table : fallback, Bytes);
}

common::Result<PngChunkFile> ParsePngChunks(std::span<const std::uint8_t> file, const CrcTable* table)
{
    PngChunkFile out;
    // A file shorter than the signature yields no chunks and no error.
    std::size_t pos = kSignature.size();
    // Read either moves pos to a chunk end within the file or fails, so the loop ends exactly at
    // the file size.
    while (pos < file.size()) {
        auto chunk = TVx_PNGChank::Read(file, pos, table);
        if (!chunk)
            return chunk.error();
        out.chunks.push_back(std::move(chunk.value()));
    }
    // When there are several IHDR chunks, the flags come from the last one; the Length guard keeps
    // byte 9, the colour type, within the data.
    for (const TVx_PNGChank& chunk : out.chunks)
        if (chunk.ChunkName() == "IHDR") {
            out.hasHeader = true;
            out.indexed = chunk.Length > 9 && chunk.ChunkData()[9] == 3;
        }
    return out;
}

common::Result<PngChunkFile> LoadPngChunks(const std::string& path, const CrcTable* table)
{
    auto bytes = common::readRegularFile(path, kMaxFileBytes);
    if (!bytes)
        return bytes.error();
    auto parsed = ParsePngChunks(bytes.value(), table);
    if (!parsed)
        return parsed;
    // Parsing keeps bad CRCs and layouts, so this check is what refuses them.
    if (auto layout = CheckPngLayout(parsed->chunks); !layout)
        return layout.error();
    return parsed;
}

common::Result<void> CheckPngLayout(const TVx_PNGChankList& chunks)
{
    static const CrcTable fallback = MakeCrcTable();
    if (chunks.empty())
        return layoutError("no chunks");
    int colourType = -1;
    int bitDepth = 0;
    bool palette = false;
    bool imageData = false;
    const TVx_PNGChank* afterImageData = nullptr;  // the chunk that ended the IDAT run
    bool end = false;
    // The order of checks per chunk sets which fault is named first: the type, then the CRC, then
    // a chunk after IEND, then a first chunk that is not IHDR.
    for (const TVx_PNGChank& chunk : chunks) {
        const std::string at = " at " + std::to_string(chunk.Offset);
        if (chunk.Bytes.size() < 4 || !asciiLetters(chunk.ChunkType()))
            return layoutError("the chunk" + at + " has a type that is not four ASCII letters");
        const std::string name = chunk.ChunkName();
        const std::uint32_t crc = Crc32(chunk.Table != nullptr ? *chunk.Table : fallback, chunk.Bytes);
        if (crc != chunk.Crc)
            return layoutError(name + at + ": stored CRC " + hex32(chunk.Crc) + ", computed " + hex32(crc));
        if (end)
            return layoutError(name + at + " comes after IEND");
        // Because IHDR must come first, colourType and bitDepth are set before any later chunk
        // uses them.
        if (&chunk == &chunks.front() && name != "IHDR")
            return layoutError("the first chunk is " + name + ", not IHDR");

        if (name == "IHDR") {
            if (&chunk != &chunks.front())
                return layoutError("a second IHDR" + at);
            if (auto header = checkHeader(chunk, colourType, bitDepth); !header)
                return header;
        } else if (name == "PLTE") {
            if (palette)
                return layoutError("a second PLTE" + at);
            if (imageData)
                return layoutError("PLTE" + at + " comes after the image data");
            if (colourType == 0 || colourType == 4)
                return layoutError("PLTE" + at + " in a gray image (colour type " + std::to_string(colourType) + ")");
            if (chunk.Length % 3 != 0)
                return layoutError("PLTE is " + std::to_string(chunk.Length) + " bytes long, not a multiple of 3");
            const int entries = chunk.Length / 3;
            // For colour type 3 the limit is 2 to the bit depth: depth 4 allows 1 to 16 entries;
            // other colour types allow up to 256.
            const int most = colourType == 3 ? 1 << bitDepth : 256;
            if (entries < 1 || entries > most)
                return layoutError("PLTE has " + std::to_string(entries) + " entries (1 to " + std::to_string(most) +
                                   (colourType == 3 ? " at bit depth " + std::to_string(bitDepth) : "") + ")");
            palette = true;
        } else if (name == "IDAT") {
            if (afterImageData != nullptr)
                return layoutError("IDAT" + at + " is split from the image data before it by " +
                                   afterImageData->ChunkName() + " at " + std::to_string(afterImageData->Offset));
            if (colourType == 3 && !palette)
                return layoutError("no PLTE before the image data of an indexed image");
            imageData = true;
        } else if (name == "IEND") {
            if (chunk.Length != 0)
                return layoutError("IEND is " + std::to_string(chunk.Length) + " bytes long, not empty");
            end = true;
        }
        // The first chunk of another type after the image data starts is recorded, so any later
        // IDAT is refused as split. Chunk types not named above get no further checks.
        if (imageData && afterImageData == nullptr && name != "IDAT")
            afterImageData = &chunk;
    }
    if (!imageData)
        return layoutError("no IDAT chunk");
    if (!end)
        return layoutError("no IEND chunk");
    return {};
}

bool ChunkNeeded(const std::string& name)
{
    if (name == "IHDR" || name == "PLTE" || name == "IDAT" || name == "IEND")
        return true;
    // The four names above already start upper-case, so in effect any non-empty name starting with
    // an upper-case letter counts; an empty name does not.
    return !name.empty() && upperAscii(name[0]);
}

std::string UnknownCriticalQuestion(const std::string& name)
{
    // Each double quote in the name is doubled before the name is wrapped in quotes: a"b becomes
    // "a""b".
    std::string quoted;
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return "\"" + quoted + "\" is \na unknown necessary chank.\nDo you remove this chank ?";
}

void TreatChunks(TVx_PNGChankList& chunks, std::vector<bool>& selected, bool indexed,
                 const std::function<bool(const std::string& name)>& removeCritical)
{
    // Each row holds its chunk and the IDAT chunks it has absorbed, the
    // latest absorbed first. A run is joined once at the end, so a file of
    // thousands of small IDAT chunks costs one copy of its data, not one per
    // merge.
    struct Row {
        std::vector<TVx_PNGChank> parts;  // reverse data order
        std::int64_t length = 0;
    };
    std::vector<Row> rows;
    rows.reserve(chunks.size());
    for (TVx_PNGChank& chunk : chunks) {
        Row row;
        row.length = chunk.Length;
        row.parts.push_back(std::move(chunk));
        rows.push_back(std::move(row));
    }
    // New entries are false; an unselected chunk is left as it is.
    selected.resize(rows.size(), false);
    // Merged chunks take the CRC table of the first chunk.
    const CrcTable* table = rows.empty() ? nullptr : rows.front().parts.front().Table;

    // Walking backward, an erase at i or i + 1 never shifts a row still to be visited.
    for (std::size_t i = rows.size(); i-- > 0;) {
        if (!selected[i])
            continue;
        const std::string name = rows[i].parts.front().ChunkName();
        if (name == "IHDR" || name == "IEND" || (name == "PLTE" && indexed))
            continue;
        // The merge does not look at whether the next row is selected. For selected IDAT chunks at
        // rows 2, 3 and 4, row 3 absorbs 4, and then row 2 absorbs that row, whose parts become
        // [4, 3, 2].
        if (name == "IDAT" && i + 1 < rows.size()) {
            Row& next = rows[i + 1];
            // A chunk holds at most 2^31 - 1 bytes: a run that would grow
            // beyond that stays split.
            if (next.parts.front().ChunkName() == "IDAT" && rows[i].length + next.length <= 0x7FFFFFFF) {
                next.parts.push_back(std::move(rows[i].parts.front()));
                next.length += rows[i].length;
                rows[i] = std::move(next);
                rows.erase(rows.begin() + std::ptrdiff_t(i + 1));
                selected.erase(selected.begin() + std::ptrdiff_t(i + 1));
            }
            // An IDAT is never removed, even when it stays unmerged.
            continue;
        }
        // An ancillary chunk is always removed; a critical one is removed only when removeCritical
        // is set and returns true. A PLTE of a non-indexed image also reaches this question, since
        // its first letter is upper-case.
        const bool remove = !upperAscii(name[0]) || (removeCritical && removeCritical(name));
        if (remove) {
            rows.erase(rows.begin() + std::ptrdiff_t(i));
            selected.erase(selected.begin() + std::ptrdiff_t(i));
        }
    }

    chunks.clear();
    chunks.reserve(rows.size());
    for (Row& row : rows) {
        if (row.parts.size() == 1) {
            chunks.push_back(std::move(row.parts.front()));
            continue;
        }
        TVx_PNGChank merged;
        merged.Table = table;
        merged.Offset = row.parts.back().Offset;
        // row.length stays within 2^31 - 1 because of the merge check above.
        merged.Length = std::int32_t(row.length);
        merged.Bytes.reserve(4 + std::size_t(row.length));
        merged.Bytes = {'I', 'D', 'A', 'T'};
        // The parts are read back to front to restore data order; the merged chunk takes the
        // smallest offset among them.
        for (auto part = row.parts.rbegin(); part != row.parts.rend(); ++part) {
            merged.Offset = std::min(merged.Offset, part->Offset);
            const auto data = part->ChunkData();
            merged.Bytes.insert(merged.Bytes.end(), data.begin(), data.end());
        }
        merged.RecalcCrc();
        chunks.push_back(std::move(merged));
    }
}

std::vector<bool> KordocSelection(const TVx_PNGChankList& chunks)
{
    std::vector<bool> selected(chunks.size(), true);
    // Only the chunks before the first IDAT are searched, and only the first tRNS found is
    // deselected.
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const std::string name = chunks[i].ChunkName();
        if (name == "IDAT")
            break;
        if (name == "tRNS") {
            selected[i] = false;
            break;
        }
    }
    return selected;
}

std::vector<std::uint8_t> SerializeChunks(const TVx_PNGChankList& chunks)
{
    std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());
    for (const TVx_PNGChank& chunk : chunks) {
        // Lengths and CRCs are written as stored, not recomputed.
        putBigEndian(out, std::uint32_t(chunk.Length));
        out.insert(out.end(), chunk.Bytes.begin(), chunk.Bytes.end());
        putBigEndian(out, chunk.Crc);
    }
    return out;
}

common::Result<void> SaveChunks(const std::string& path, const TVx_PNGChankList& chunks)
{
    return common::writeFileAtomicallyBy(path, [&](int fd) {
        BufferedWriter writer(fd);
        // Any failed write makes the lambda return false, which writeFileAtomicallyBy takes as
        // failure.
        if (!writer.put(kSignature))
            return false;
        for (const TVx_PNGChank& chunk : chunks) {
            std::vector<std::uint8_t> head;
            putBigEndian(head, std::uint32_t(chunk.Length));
            std::vector<std::uint8_t> tail;
            putBigEndian(tail, chunk.Crc);
            if (!writer.put(head) || !writer.put(chunk.Bytes) || !writer.put(tail))
                return false;
        }
        // The last buffer is usually only partly filled, so it has to be flushed here.
        return writer.flush();
    });
}

std::string KordoSavePath(const std::string& path)
{
    // "a.PNG" stays as it is, while "a.bmp" becomes "a.bmp.png".
    return common::lowerExtension(path) == ".png" ? path : path + ".png";
}

} // namespace ops
