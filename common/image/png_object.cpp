// SPDX-License-Identifier: MIT
#include "common/image/png_object.h"

#include "common/image/nkdib.h"
#include "common/platform/files.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace common {

namespace {

// Deflate cannot expand data by more than 1032 times (a 258-byte match in
// two bits); a file whose IDAT data cannot hold its pixels is refused before
// the pixel memory is allocated.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Added to the deflate bound so that a small image whose IDAT is only a few bytes still passes: 10
// bytes of IDAT data allow up to 10 * 1032 + 1024 = 11344 bytes of pixels.
constexpr std::uint64_t kInflateSlack = 1024;

// Image data left after the last row that is still read and checked: with
// what libpng already holds in its buffer, it inflates to a few megabytes
// at most.
constexpr std::uint64_t kMaxIdatTailBytes = 4096;

// What libpng may keep of ancillary chunks: how many, and how large one
// allocation for them may be. The chunks skipped here are streamed past.
constexpr png_uint_32 kChunkCacheMax = 64;
// 8 << 20 is 8388608 bytes, the largest single allocation libpng may make for a kept ancillary
// chunk.
constexpr png_alloc_size_t kChunkMallocMax = png_alloc_size_t(8) << 20;

// The size limit passed to readRegularFile by loadFromFile; larger files are refused before any
// decoding.
constexpr std::uintmax_t kMaxFileBytes = kMaxPngFileBytes;

// Every error of this unit goes through here, so each message starts with "png: ".
Error fail(ErrorCode code, const std::string& text)
{
    return makeError(code, "png: " + text);
}

// The chunk sequence after the signature, walked by the length fields only.
struct ChunkWalk {
    std::uint64_t idatBytes = 0;  // IDAT data held in the buffer
    bool complete = false;        // every chunk whole, up to and with IEND
};

// Starts right after the 8-byte signature and steps from chunk to chunk by the length fields
// alone, without checking CRCs or types beyond IDAT and IEND. complete stays false unless an IEND
// header is reached with every chunk before it whole.
ChunkWalk walkChunks(std::span<const std::uint8_t> bytes)
{
    ChunkWalk walk;
    std::size_t at = 8;
    // Loops while a length and type (8 bytes) remain; the min keeps the unsigned difference from
    // going below zero.
    while (bytes.size() - std::min(at, bytes.size()) >= 8) {
        // Chunk lengths are big-endian 32-bit values.
        const std::uint32_t length = std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16
            | std::uint32_t(bytes[at + 2]) << 8 | std::uint32_t(bytes[at + 3]);
        const bool idat = std::memcmp(&bytes[at + 4], "IDAT", 4) == 0;
        const bool iend = std::memcmp(&bytes[at + 4], "IEND", 4) == 0;
        // Bytes after this chunk's length and type fields, which is what its data and CRC have to
        // fit into.
        const std::size_t available = bytes.size() - at - 8;
        if (idat)
            walk.idatBytes += std::min<std::uint64_t>(length, available);
        // The data plus its 4-byte CRC must be present; otherwise the walk ends with complete
        // still false.
        if (std::uint64_t(length) + 4 > available)
            break;
        if (iend) {
            walk.complete = true;
            break;
        }
        // Next header: 8 bytes of length and type, the data, 4 bytes of CRC. IHDR at 8 with length
        // 13 puts the next chunk at 33.
        at += 8 + std::size_t(length) + 4;
    }
    return walk;
}

// IDAT data libpng has not read yet once it stands at pos, which may lie
// inside a chunk.
std::uint64_t idatBytesAfter(std::span<const std::uint8_t> bytes, std::size_t pos)
{
    // Same stepping as walkChunks, but summing only the IDAT bytes that lie at or past pos.
    std::uint64_t total = 0;
    std::size_t at = 8;
    while (bytes.size() - std::min(at, bytes.size()) >= 8) {
        const std::uint32_t length = std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16
            | std::uint32_t(bytes[at + 2]) << 8 | std::uint32_t(bytes[at + 3]);
        // End of this chunk's data, clamped to the buffer when the chunk is cut off.
        const std::size_t end = at + 8 + std::min<std::size_t>(length, bytes.size() - at - 8);
        // Only IDAT chunks whose data ends past pos still have unread bytes.
        if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0 && end > pos)
            total += end - std::max(pos, at + 8);
        // Stops at IEND or at a chunk whose data and CRC do not fit, as walkChunks does.
        if (std::memcmp(&bytes[at + 4], "IEND", 4) == 0 || std::uint64_t(length) + 4 > bytes.size() - at - 8)
            break;
        // Skips the 4-byte CRC to reach the next header.
        at = end + 4;
    }
    return total;
}

// Shared by the libpng callbacks: the error text, the bytes being read or the
// vector being written.
struct LibpngState {
    // Only the first error text is kept; onError writes it only while this is empty.
    char message[160] = {};
    // Set when readFromMemory runs out of input, so the error is reported as Truncated rather than
    // BadFormat.
    bool truncated = false;
    const std::uint8_t* input = nullptr;
    std::size_t inputSize = 0;
    // How far libpng has read into input; idatBytesAfter measures the tail from here.
    std::size_t inputPos = 0;
    // Set only when writing; writeToMemory appends every byte libpng emits.
    std::vector<std::uint8_t>* output = nullptr;
    // Reading: rows in the image (0 until the rows are read), and whether
    // libpng was stopped once they were all read.
    png_uint_32 imageRows = 0;
    // The tail after the last row is measured once, on the first read that follows the last row.
    bool tailMeasured = false;
    // The result of that measurement: more than kMaxIdatTailBytes of IDAT data left.
    bool longTail = false;
    // Tells decodeRows that the longjmp came from this early stop, not from a real error, so the
    // image is kept.
    bool stoppedAfterRows = false;
};

// Reached through png_error and libpng's own errors; png_longjmp returns to the setjmp in
// readInfo, decodeRows or encodeRows.
void onError(png_structp png, png_const_charp text)
{
    auto* state = static_cast<LibpngState*>(png_get_error_ptr(png));
    if (state != nullptr && state->message[0] == '\0')
        std::snprintf(state->message, sizeof state->message, "%s", text != nullptr ? text : "libpng error");
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop a read or a write.
void onWarning(png_structp, png_const_charp) {}

// libpng's read callback: hands out the next length bytes of the in-memory file.
void readFromMemory(png_structp png, png_bytep data, size_t length)
{
    auto* state = static_cast<LibpngState*>(png_get_io_ptr(png));
    // Once the last row is read libpng inflates whatever image data follows,
    // to its end, only to warn that there was too much. A short rest is let
    // through (its CRCs, the Adler-32 and the chunks after it are checked);
    // at a long one libpng is stopped.
    if (state->imageRows > 0
        && (png_get_current_pass_number(png) >= 7 || png_get_current_row_number(png) >= state->imageRows)) {
        // Measured from the position at the first read past the last row, then reused for every
        // later read.
        if (!state->tailMeasured) {
            state->longTail =
                idatBytesAfter(std::span(state->input, state->inputSize), state->inputPos) > kMaxIdatTailBytes;
            state->tailMeasured = true;
        }
        // png_error does not return: it longjmps to decodeRows, which sees stoppedAfterRows and
        // finishes the last row itself.
        if (state->longTail) {
            state->stoppedAfterRows = true;
            png_error(png, "image data goes on after the last row");
        }
    }
    // The remaining input is shorter than asked for: the file is cut off.
    if (length > state->inputSize - state->inputPos) {
        state->truncated = true;
        png_error(png, "file ends early");
    }
    std::memcpy(data, state->input + state->inputPos, length);
    state->inputPos += length;
}

// libpng's write callback: appends the bytes to the output vector.
void writeToMemory(png_structp png, png_bytep data, size_t length)
{
    auto* state = static_cast<LibpngState*>(png_get_io_ptr(png));
    bool stored = true;
    // An allocation failure in insert is caught here and turned into a libpng error.
    try {
        state->output->insert(state->output->end(), data, data + length);
    } catch (...) {
        stored = false;
    }
    // png_error is called after the catch block has ended, so that the longjmp does not leave from
    // inside a handler.
    if (!stored)
        png_error(png, "out of memory");
}

// The output is a vector in memory, so a flush has nothing to do.
void flushNothing(png_structp) {}

Error tooLarge(int width, int height)
{
    return fail(ErrorCode::TooLarge, std::to_string(width) + " x " + std::to_string(height) + " pixels is too large");
}

// Errors of the file helpers, named as this unit's.
Error fileError(const Error& error)
{
    // Messages of the file helpers start with "files: "; that prefix is dropped so the text reads
    // "png: ..." and not "png: files: ...".
    std::string text = error.message;
    if (text.rfind("files: ", 0) == 0)
        text.erase(0, 7);
    return fail(error.code, text);
}

Error libpngError(const LibpngState& state)
{
    // Falls back to a fixed text when libpng stopped without giving a message.
    const std::string text = state.message[0] != '\0' ? state.message : "libpng failed";
    // Truncated when readFromMemory ran out of input, BadFormat for every other libpng failure.
    return fail(state.truncated ? ErrorCode::Truncated : ErrorCode::BadFormat, text);
}

// Owns libpng's read and info structs for one loadFromBytes call and destroys them when it leaves
// scope, including after a setjmp return. Not copyable, since two copies would destroy the same
// structs.
class ReadHandles {
public:
    explicit ReadHandles(LibpngState* state)
    {
        // state becomes libpng's error pointer, which onError reads to store the message.
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, onError, onWarning);
        if (png != nullptr)
            info = png_create_info_struct(png);
    }
    // Also runs when creation failed part way; loadFromBytes checks both pointers for null before
    // using them.
    ~ReadHandles() { png_destroy_read_struct(&png, &info, nullptr); }
    ReadHandles(const ReadHandles&) = delete;
    ReadHandles& operator=(const ReadHandles&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// The same ownership for writing, used by saveToBytes.
class WriteHandles {
public:
    explicit WriteHandles(LibpngState* state)
    {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, onError, onWarning);
        if (png != nullptr)
            info = png_create_info_struct(png);
    }
    ~WriteHandles() { png_destroy_write_struct(&png, &info); }
    WriteHandles(const WriteHandles&) = delete;
    WriteHandles& operator=(const WriteHandles&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// ---------------------------------------------------------------- reading

// What png_read_info found, copied out of libpng.
struct FileInfo {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    // Samples per pixel for the file's colour type, before any transform.
    int channels = 0;
    int paletteCount = 0;
    // Room for the full 256-entry palette; paletteCount says how many entries are used.
    png_color palette[PNG_MAX_PALETTE_LENGTH] = {};
    // Palette alpha entries only; stays 0 when the tRNS is a gray or RGB colour key.
    int transCount = 0;
    png_byte transAlpha[PNG_MAX_PALETTE_LENGTH] = {};
    // Set when the tRNS is a colour key; transColor holds it at the file's depth.
    bool hasTransColor = false;
    png_color_16 transColor = {};
    // gAMA in libpng's fixed point, where 100000 stands for 1.0; 0 means none or unusable.
    png_fixed_point gamma = 0;
};

// Sets up the reader and reads every chunk up to the image data.
bool readInfo(png_structp png, png_infop info, LibpngState* state, FileInfo* out)
{
    // Returns false when a libpng error longjmps back here; the message is in state.
    if (setjmp(png_jmpbuf(png)))
        return false;

    // Input comes from memory through readFromMemory, with state as the I/O pointer.
    png_set_read_fn(png, state, readFromMemory);
    // libpng refuses an IHDR wider or taller than TNkDIB::kMaxSide before any pixel memory is
    // allocated.
    png_set_user_limits(png, TNkDIB::kMaxSide, TNkDIB::kMaxSide);
    // At most kChunkCacheMax ancillary chunks are held; further ones are not kept.
    png_set_chunk_cache_max(png, kChunkCacheMax);
    png_set_chunk_malloc_max(png, kChunkMallocMax);
    // Skip every ancillary chunk but tRNS and gAMA (sRGB, iCCP and cHRM would
    // otherwise feed libpng's idea of the gamma).
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // Chunk names for png_set_keep_unknown_chunks are four bytes; the string's terminator is not
    // read.
    static const png_byte kGama[] = "gAMA";
    // gAMA is then handled as libpng normally would, so png_get_gAMA_fixed can report it.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kGama, 1);

    // Reads the signature and every chunk up to the first IDAT.
    png_read_info(png, info);
    // The two null pointers skip the compression and filter methods.
    png_get_IHDR(png, info, &out->width, &out->height, &out->bitDepth, &out->colorType, &out->interlace,
                 nullptr, nullptr);
    out->channels = png_get_channels(png, info);

    png_colorp palette = nullptr;
    if (png_get_PLTE(png, info, &palette, &out->paletteCount) != 0 && palette != nullptr) {
        // The count is clamped to 0..256 before the copy, so the copy stays within the array.
        out->paletteCount = std::clamp(out->paletteCount, 0, PNG_MAX_PALETTE_LENGTH);
        std::memcpy(out->palette, palette, sizeof(png_color) * std::size_t(out->paletteCount));
    } else {
        // Files without a PLTE report a count of 0, never a stale value.
        out->paletteCount = 0;
    }

    png_bytep transAlpha = nullptr;
    png_color_16p transColor = nullptr;
    if (png_get_tRNS(png, info, &transAlpha, &out->transCount, &transColor) != 0) {
        // Palette files keep the alpha table; any other colour type keeps the key colour and its
        // count is set to 0, so later code looks only at hasTransColor.
        if (out->colorType == PNG_COLOR_TYPE_PALETTE && transAlpha != nullptr) {
            out->transCount = std::clamp(out->transCount, 0, PNG_MAX_PALETTE_LENGTH);
            std::memcpy(out->transAlpha, transAlpha, std::size_t(out->transCount));
        } else if (transColor != nullptr) {
            out->hasTransColor = true;
            out->transColor = *transColor;
            out->transCount = 0;
        }
    } else {
        out->transCount = 0;
    }

    // A missing or negative gamma becomes 0, which gammaTable turns into the identity.
    if (png_get_gAMA_fixed(png, info, &out->gamma) == 0 || out->gamma < 0)
        out->gamma = 0;
    return true;
}

// Where the rows go and how libpng's output turns into the held layout.
struct DecodePlan {
    // Copied from FileInfo so the row helpers need only the plan.
    int colorType = 0;
    int bitDepth = 0;
    bool interlaced = false;
    int width = 0;
    int height = 0;
    // Checked against png_get_rowbytes after the transforms are set; with a key it is the file's
    // packed row, otherwise the same with samples cut to 8 bits.
    std::size_t decodedRowBytes = 0;  // what libpng hands over per row
    // True when there is no alpha to split off, no key to mark and no 2-bit widening; libpng then
    // writes straight into the held pixels.
    bool direct = false;              // libpng's rows are already the held rows
    std::uint8_t* pixels = nullptr;   // held rows, rowBytes apart
    std::size_t rowBytes = 0;
    // Set only for gray-alpha and RGBA files, which hold alpha apart from the pixels.
    std::uint8_t* alpha = nullptr;    // width per row, or null
    // Set only for a gray or RGB file with a tRNS colour.
    std::uint8_t* keyed = nullptr;    // width per row: 1 where the tRNS colour matches, or null
    // Channel order matches the rows: blue, green, red for RGB; gray alone in key[0].
    unsigned key[3] = {};             // the tRNS samples in the order of a row's channels
    // Points into a vector owned by loadFromBytes, which outlives decodeRows.
    std::uint8_t* scratch = nullptr;  // one decoded row, or all when interlaced
    // Unused in the row-at-a-time and pass-by-pass cases, where the vector stays empty.
    png_bytep* rowPointers = nullptr; // height entries (direct or interlaced)
    // Interlaced with whole bytes per held pixel: the passes are read one
    // row at a time and their pixels put in place here, so that no decoded
    // copy of the whole image is needed (scratch holds one row).
    bool passByPass = false;
};

// 2 bits per pixel to 4: four pixels per source byte, two per target.
void widenTwoBitRow(const std::uint8_t* src, std::uint8_t* dst, std::size_t dstBytes, int width)
{
    // The loop only ORs nibbles in, so the target must start at zero.
    std::memset(dst, 0, dstBytes);
    for (int x = 0; x < width; ++x) {
        // Pixel x lies in byte x / 4, first pixel in the top two bits: x = 5 shifts byte 1 right
        // by 4 and keeps two bits.
        const unsigned v = (src[x / 4] >> (6 - 2 * (x % 4))) & 3u;
        // Even pixels take the high nibble: a source byte 0b11011000 (pixels 3, 1, 2, 0) gives
        // target bytes 0x31 and 0x20.
        dst[x / 2] = std::uint8_t(dst[x / 2] | (x % 2 == 0 ? v << 4 : v));
    }
}

// Sample i of a row at the file's depth (16-bit samples big-endian).
unsigned rowSample(const std::uint8_t* row, std::size_t i, int depth)
{
    // Two bytes per sample, high byte first, as PNG stores them.
    if (depth == 16)
        return unsigned(row[2 * i]) << 8 | row[2 * i + 1];
    if (depth == 8)
        return row[i];
    // Sub-byte depths pack samples from the top bit down: depth 4 and i = 3 give bit 12, the low
    // nibble of row[1].
    const std::size_t bit = i * std::size_t(depth);
    return (row[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
}

// A gray or RGB row at the file's depth (16 bits kept, so that the tRNS
// colour is matched on the whole samples): marks the keyed pixels and keeps
// the held row.
void convertKeyedRow(const DecodePlan& plan, const std::uint8_t* src, int y)
{
    // Target row in the held pixels, stride bytes apart.
    std::uint8_t* dst = plan.pixels + std::size_t(y) * plan.rowBytes;
    // One mark per pixel, width marks per row.
    std::uint8_t* keyed = plan.keyed + std::size_t(y) * std::size_t(plan.width);
    const std::size_t channels = plan.colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    for (int x = 0; x < plan.width; ++x) {
        // Every channel must match the key at full depth; with 16 bits a pixel that matches only
        // in its high bytes is not marked.
        bool match = true;
        for (std::size_t c = 0; c < channels; ++c)
            match = match && rowSample(src, std::size_t(x) * channels + c, plan.bitDepth) == plan.key[c];
        keyed[x] = match ? 1 : 0;
    }
    // 16-bit samples keep only their high byte, since the held pixels are 8 bits per channel.
    if (plan.bitDepth == 16) {
        for (std::size_t i = 0; i < std::size_t(plan.width) * channels; ++i)
            dst[i] = src[2 * i];  // the high byte
    } else if (plan.bitDepth == 2) {
        // 2-bit gray is held at 4 bits per pixel.
        widenTwoBitRow(src, dst, plan.rowBytes, plan.width);
    } else {
        // Depths 1, 4 and 8 are held as the file packs them, so the row is copied as is.
        std::memcpy(dst, src, plan.decodedRowBytes);
    }
}

// Pixels i = 0..count-1 of one row of libpng output (a pass's row) into the
// held row y at columns x0 + i * dx, with their alpha or key mark. Only for
// held pixels of whole bytes (8-bit gray, 24-bit colour).
void convertPassPixels(const DecodePlan& plan, const std::uint8_t* src, int y, int count, int x0, int dx)
{
    // Whole-byte pixels only: 1 byte for gray, 3 for BGR.
    std::uint8_t* dst = plan.pixels + std::size_t(y) * plan.rowBytes;
    const std::size_t row = std::size_t(y) * std::size_t(plan.width);
    const bool colour = plan.colorType == PNG_COLOR_TYPE_RGB || plan.colorType == PNG_COLOR_TYPE_RGB_ALPHA;
    const std::size_t held = colour ? 3 : 1;
    for (int i = 0; i < count; ++i) {
        // Column in the full row: pass 1 starts at column 4 with a step of 8, so i = 2 lands at x
        // = 20.
        const std::size_t x = std::size_t(x0) + std::size_t(i) * std::size_t(dx);
        std::uint8_t* out = dst + x * held;
        // Keyed gray or RGB: compares at the file's depth, then keeps the high byte of a 16-bit
        // sample.
        if (plan.keyed != nullptr) {
            bool match = true;
            for (std::size_t c = 0; c < held; ++c) {
                const std::size_t k = std::size_t(i) * held + c;
                match = match && rowSample(src, k, plan.bitDepth) == plan.key[c];
                out[c] = plan.bitDepth == 16 ? src[2 * k] : src[k];
            }
            plan.keyed[row + x] = match ? 1 : 0;
        } else {
            // Alpha types, already cut to 8 bits: held channels, then alpha.
            const std::uint8_t* p = src + std::size_t(i) * (held + 1);
            std::memcpy(out, p, held);
            plan.alpha[row + x] = p[held];
        }
    }
}

// Reads the seven passes row by row (empty passes have no rows) and puts
// each row's pixels in place.
void readPassByPass(png_structp png, const DecodePlan& plan)
{
    for (int pass = 0; pass < 7; ++pass) {
        // Rows and columns this Adam7 pass has for the image size.
        const int rows = int(PNG_PASS_ROWS(png_uint_32(plan.height), pass));
        const int cols = int(PNG_PASS_COLS(png_uint_32(plan.width), pass));
        // Passes without pixels are skipped: a 1 x 1 image has pixels only in pass 0.
        if (rows == 0 || cols == 0)
            continue;
        for (int r = 0; r < rows; ++r) {
            // Without png_set_interlace_handling each call returns one row of the current pass,
            // cols pixels wide, into the one-row scratch.
            png_read_row(png, plan.scratch, nullptr);
            // Row r of the pass maps to its row in the full image.
            convertPassPixels(plan, plan.scratch, int(PNG_ROW_FROM_PASS_ROW(png_uint_32(r), pass)), cols,
                              int(PNG_PASS_START_COL(pass)), 1 << PNG_PASS_COL_SHIFT(pass));
        }
    }
}

// The last row of the last pass with pixels, put in place.
void convertLastPassRow(const DecodePlan& plan)
{
    // Searches from pass 6 down for the last pass with pixels: that pass's last row is the one
    // still in scratch.
    for (int pass = 6; pass >= 0; --pass) {
        const int rows = int(PNG_PASS_ROWS(png_uint_32(plan.height), pass));
        const int cols = int(PNG_PASS_COLS(png_uint_32(plan.width), pass));
        if (rows == 0 || cols == 0)
            continue;
        // Places that row as readPassByPass would have placed it after png_read_row returned.
        convertPassPixels(plan, plan.scratch, int(PNG_ROW_FROM_PASS_ROW(png_uint_32(rows - 1), pass)), cols,
                          int(PNG_PASS_START_COL(pass)), 1 << PNG_PASS_COL_SHIFT(pass));
        return;
    }
}

// Turns one row of libpng output into the held row and alpha.
void convertRow(const DecodePlan& plan, const std::uint8_t* src, int y)
{
    // Keyed rows have their own conversion at the file's depth.
    if (plan.keyed != nullptr) {
        convertKeyedRow(plan, src, y);
        return;
    }
    std::uint8_t* dst = plan.pixels + std::size_t(y) * plan.rowBytes;
    std::uint8_t* alpha = plan.alpha != nullptr ? plan.alpha + std::size_t(y) * std::size_t(plan.width) : nullptr;
    // Gray-alpha after the 16-bit strip: two bytes per pixel, gray then alpha.
    if (plan.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        for (int x = 0; x < plan.width; ++x) {
            dst[x] = src[2 * x];
            alpha[x] = src[2 * x + 1];
        }
    } else if (plan.colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
        // RGBA arrives as B, G, R, A because of png_set_bgr: the three colour bytes are held,
        // alpha goes to its plane.
        for (int x = 0; x < plan.width; ++x) {
            std::memcpy(dst + 3 * std::size_t(x), src + 4 * std::size_t(x), 3);
            alpha[x] = src[4 * std::size_t(x) + 3];
        }
    } else {
        // The only non-direct case without alpha or key is depth 2, widened to 4 bits.
        widenTwoBitRow(src, dst, plan.rowBytes, plan.width);
    }
}

// Reads the image data and the chunks after it into the plan's buffers.
bool decodeRows(png_structp png, png_infop info, LibpngState* state, const DecodePlan* plan)
{
    // A longjmp lands here: either a real error or readFromMemory's stop after the last row.
    if (setjmp(png_jmpbuf(png))) {
        if (!state->stoppedAfterRows)
            return false;
        // Stopped inside the call that read the last row, after the row was
        // stored: what that call's caller would still have done.
        if (plan->passByPass) {
            convertLastPassRow(*plan);
        } else if (plan->interlaced && !plan->direct) {
            // png_read_image had filled the whole decoded buffer, but the conversion after it
            // never ran.
            for (int y = 0; y < plan->height; ++y)
                convertRow(*plan, plan->rowPointers[y], y);
        } else if (!plan->direct) {
            // Non-interlaced: scratch still holds the last row, which was not yet converted.
            convertRow(*plan, plan->scratch, plan->height - 1);
        }
        // The image is kept even though png_read_end did not run.
        return true;
    }

    // Keyed files keep 16 bits so the key is matched on whole samples; every other 16-bit file
    // keeps only the high bytes.
    if (plan->bitDepth == 16 && plan->keyed == nullptr)
        png_set_strip_16(png);  // keeps the high byte
    // Colour rows come blue first, as the held pixels are.
    if (plan->colorType == PNG_COLOR_TYPE_RGB || plan->colorType == PNG_COLOR_TYPE_RGB_ALPHA)
        png_set_bgr(png);
    // libpng then expands the passes into full rows for png_read_image; pass-by-pass reading
    // leaves this off so png_read_row returns pass rows.
    if (plan->interlaced && !plan->passByPass)
        png_set_interlace_handling(png);
    // Applies the transforms above, so png_get_rowbytes reports the transformed row size.
    png_read_update_info(png, info);
    // Turns on readFromMemory's check for data after the last row.
    state->imageRows = png_uint_32(plan->height);
    // Guards the buffers sized from the plan: a mismatch stops before libpng writes any row.
    if (png_get_rowbytes(png, info) != plan->decodedRowBytes) {
        std::snprintf(state->message, sizeof state->message, "unexpected row size");
        return false;
    }

    if (plan->direct) {
        png_read_image(png, plan->rowPointers);
    } else if (plan->passByPass) {
        readPassByPass(png, *plan);
    } else if (plan->interlaced) {
        png_read_image(png, plan->rowPointers);
        for (int y = 0; y < plan->height; ++y)
            convertRow(*plan, plan->rowPointers[y], y);
    } else {
        for (int y = 0; y < plan->height; ++y) {
            png_read_row(png, plan->scratch, nullptr);
            convertRow(*plan, plan->scratch, y);
        }
    }
    // Reads the chunks after the image data, checking their CRCs and the end of the stream.
    png_read_end(png, nullptr);
    return true;
}

// 255 * (v/255)^(1 / (gamma/100000 * 2.2)), rounded; identity without gamma.
std::array<std::uint8_t, 256> gammaTable(png_fixed_point gamma)
{
    // Maps 8-bit samples through the file's gamma.
    std::array<std::uint8_t, 256> table{};
    // Example: gamma 100000 gives an exponent of 1 / 2.2, and v = 128 becomes round(255 *
    // 0.502^0.4545) = 186.
    const double exponent = gamma > 0 ? 1.0 / (double(gamma) / 100000.0 * 2.2) : 1.0;
    for (int v = 0; v < 256; ++v) {
        const double value = gamma > 0 ? 255.0 * std::pow(v / 255.0, exponent) : double(v);
        // Rounded and clamped to 0..255.
        table[std::size_t(v)] = std::uint8_t(std::clamp(std::lround(value), 0L, 255L));
    }
    return table;
}

// Packs a colour as 0x00BBGGRR: red 1, green 2, blue 3 give 0x030201.
std::uint32_t colourValue(unsigned red, unsigned green, unsigned blue)
{
    return std::uint32_t(red) | std::uint32_t(green) << 8 | std::uint32_t(blue) << 16;
}

// Bits per held pixel: 24 for RGB and RGBA (alpha apart), 8 for gray-alpha and 16-bit gray, 4 for
// depth 2, the file's depth otherwise.
int heldBits(int colorType, int bitDepth)
{
    if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA)
        return 24;
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA || bitDepth == 16)
        return 8;
    return bitDepth == 2 ? 4 : bitDepth;
}

// Rounds bits up to whole bytes: 5 pixels at 4 bits are 20 bits, 3 bytes.
std::size_t packedRowBytes(int width, int bits)
{
    return (std::size_t(width) * std::size_t(bits) + 7) / 8;
}

// ---------------------------------------------------------------- writing

struct EncodePlan {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = PNG_INTERLACE_NONE;
    // zlib level 0..9, range-checked by saveToBytes.
    int deflateLevel = 0;
    int memLevel = 8;
    // Left at -1, no strategy is set and libpng's default applies.
    int strategy = -1;  // libpng's choice
    // A PNG_FILTER_* mask; saveToBytes sets it from the filter set.
    int filters = PNG_FILTER_SUB;
    int paletteCount = 0;
    png_color palette[PNG_MAX_PALETTE_LENGTH] = {};
    int transCount = 0;
    png_byte transAlpha[PNG_MAX_PALETTE_LENGTH] = {};
    bool hasTransColor = false;
    png_color_16 transColor = {};
    // One pointer per image row, height entries.
    png_bytep* rowPointers = nullptr;  // rows as libpng reads them (B,G,R[,A])
};

bool encodeRows(png_structp png, png_infop info, LibpngState* state, EncodePlan* plan)
{
    // A libpng error longjmps here; the message is in state.
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_set_write_fn(png, state, writeToMemory, flushNothing);
    // Sets libpng's compression buffer size, which bounds the deflate output written per IDAT
    // chunk.
    png_set_compression_buffer_size(png, TPNGObject::kMaxIdatBytes);
    png_set_compression_level(png, plan->deflateLevel);
    png_set_compression_mem_level(png, plan->memLevel);
    // Only an explicitly chosen strategy is passed on.
    if (plan->strategy >= 0)
        png_set_compression_strategy(png, plan->strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, plan->filters);
    png_set_IHDR(png, info, png_uint_32(plan->width), png_uint_32(plan->height), plan->bitDepth,
                 plan->colorType, plan->interlace, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (plan->colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, plan->palette, plan->paletteCount);
    // Palette alpha when there are entries, otherwise the colour key when one is set.
    if (plan->transCount > 0)
        png_set_tRNS(png, info, plan->transAlpha, plan->transCount, nullptr);
    else if (plan->hasTransColor)
        png_set_tRNS(png, info, nullptr, 0, &plan->transColor);

    // Writes the signature and the chunks before the image data.
    png_write_info(png, info);
    // RGB rows go as held, blue first; RGBA rows come in file order (fileRow).
    if (plan->colorType == PNG_COLOR_TYPE_RGB)
        png_set_bgr(png);
    png_write_image(png, plan->rowPointers);  // runs the Adam7 passes itself
    // Finishes the image data and writes IEND.
    png_write_end(png, nullptr);
    return true;
}

// Big-endian 16-bit value: bytes 0x01, 0x02 give 0x0102.
std::uint16_t be16(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint16_t(bytes[at] << 8 | bytes[at + 1]);
}

} // namespace

std::uint8_t* TPNGObject::row(int y)
{
    // Rows are stride bytes apart, counted from the top.
    assert(y >= 0 && y < m_header.height);
    return m_pixels.data() + std::size_t(y) * m_stride;
}

const std::uint8_t* TPNGObject::row(int y) const
{
    assert(y >= 0 && y < m_header.height);
    return m_pixels.data() + std::size_t(y) * m_stride;
}

std::vector<std::uint8_t> TPNGObject::takeRows()
{
    // The pixel buffer is moved out and the object is reset to an empty one, so nothing left in it
    // refers to those rows.
    std::vector<std::uint8_t> rows = std::move(m_pixels);
    *this = TPNGObject();
    return rows;
}

std::uint8_t* TPNGObject::alphaRow(int y)
{
    // The alpha plane has exactly width bytes per row, without padding.
    assert(hasAlpha() && y >= 0 && y < m_header.height);
    return m_alpha.data() + std::size_t(y) * std::size_t(m_header.width);
}

const std::uint8_t* TPNGObject::alphaRow(int y) const
{
    assert(hasAlpha() && y >= 0 && y < m_header.height);
    return m_alpha.data() + std::size_t(y) * std::size_t(m_header.width);
}

Result<void> TPNGObject::loadFromFile(const std::string& path)
{
    // The whole file is read into memory, up to kMaxFileBytes.
    Result<std::vector<std::uint8_t>> bytes = readRegularFile(path, kMaxFileBytes);
    if (!bytes)
        return fileError(bytes.error());
    return loadFromBytes(*bytes);
}

Result<void> TPNGObject::loadFromBytes(std::span<const std::uint8_t> bytes)
{
    // Fewer than 8 bytes is Truncated; 8 or more that are not the signature is BadFormat.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        return fail(bytes.size() < 8 ? ErrorCode::Truncated : ErrorCode::BadFormat, "not a PNG file");

    LibpngState state;
    state.input = bytes.data();
    // libpng reads through readFromMemory from this span, which must stay valid until loading
    // ends.
    state.inputSize = bytes.size();
    ReadHandles handles(&state);
    // Either struct missing means libpng could not be set up at all.
    if (handles.png == nullptr || handles.info == nullptr)
        return fail(ErrorCode::IoError, "cannot set up libpng");

    auto file = std::make_unique<FileInfo>();
    // Any error while reading the header chunks ends here with libpng's message.
    if (!readInfo(handles.png, handles.info, &state, file.get()))
        return libpngError(state);

    // libpng has checked the colour type and bit depth and the side limits.
    const int width = int(file->width);
    const int height = int(file->height);
    // Pixel count checked in 64 bits, so width * height cannot overflow.
    if (std::int64_t(width) * height > TNkDIB::kMaxPixels)
        return tooLarge(width, height);
    const int channels = file->channels;
    // Bytes of decoded pixels at the file's depth: 100 x 100 RGBA at 8 bits is 40000.
    const std::uint64_t pixelBytes = (std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(channels)
                                      * std::uint64_t(file->bitDepth)) / 8;
    const ChunkWalk chunks = walkChunks(bytes);
    // A file whose chunks do not run whole up to IEND is refused before decoding.
    if (!chunks.complete)
        return fail(ErrorCode::Truncated, "file ends early");
    // Refuses before allocating when the IDAT data cannot inflate to the pixels: 40000 bytes of
    // pixels need at least 38 IDAT bytes (38 * 1032 + 1024 = 40240).
    if (pixelBytes > chunks.idatBytes * kMaxInflateRatio + kInflateSlack)
        return fail(ErrorCode::Truncated, "image data too short for " + std::to_string(width) + " x "
                                              + std::to_string(height) + " pixels");

    // Built apart and moved into this object only at the end, so a failed load leaves the object
    // unchanged.
    TPNGObject loaded;
    loaded.m_settings = m_settings;
    loaded.m_header = PngHeader{width, height, file->bitDepth, file->colorType, file->interlace};
    // Held layout: bits per pixel as heldBits gives them, packed row length and the stride TNkDIB
    // uses.
    loaded.m_pixelBits = heldBits(file->colorType, file->bitDepth);
    loaded.m_rowBytes = packedRowBytes(width, loaded.m_pixelBits);
    loaded.m_stride = TNkDIB::rowBytesFor(width, loaded.m_pixelBits);
    loaded.m_fileGamma = std::uint32_t(file->gamma);
    // libpng stores only the pixels' bits of a row's last byte: the padding stays 0.
    loaded.m_pixels.assign(loaded.m_stride * std::size_t(height), 0);
    const bool withAlpha = file->colorType == PNG_COLOR_TYPE_GRAY_ALPHA || file->colorType == PNG_COLOR_TYPE_RGB_ALPHA;
    if (withAlpha)
        loaded.m_alpha.assign(std::size_t(width) * std::size_t(height), 0);
    // Only gray and RGB files carry a colour key; palette files keep their alpha table instead.
    const bool keyed = file->hasTransColor
                       && (file->colorType == PNG_COLOR_TYPE_GRAY || file->colorType == PNG_COLOR_TYPE_RGB);
    if (keyed)
        loaded.m_keyed.assign(std::size_t(width) * std::size_t(height), 0);

    DecodePlan plan;
    plan.colorType = file->colorType;
    plan.bitDepth = file->bitDepth;
    plan.interlaced = file->interlace != PNG_INTERLACE_NONE;
    plan.width = width;
    plan.height = height;
    // Keyed rows stay at the file's depth; all others are cut to at most 8 bits per sample. For
    // 16-bit RGB 10 pixels wide that is 60 bytes with a key and 30 without.
    plan.decodedRowBytes = packedRowBytes(width, channels * (keyed ? file->bitDepth : std::min(file->bitDepth, 8)));
    // Direct when libpng's rows already are the held rows: 8-bit RGB arrives as BGR and 16-bit
    // gray is stripped to 8 bits.
    plan.direct = !withAlpha && !keyed && file->bitDepth != 2;
    plan.pixels = loaded.m_pixels.data();
    plan.rowBytes = loaded.m_stride;
    plan.alpha = withAlpha ? loaded.m_alpha.data() : nullptr;
    if (keyed) {
        plan.keyed = loaded.m_keyed.data();
        const png_color_16& t = file->transColor;
        // Rows come blue first (png_set_bgr).
        const unsigned rgbKey[3] = {t.blue, t.green, t.red};
        if (file->colorType == PNG_COLOR_TYPE_RGB)
            std::copy(rgbKey, rgbKey + 3, plan.key);
        else
            plan.key[0] = t.gray;
    }

    // Pass by pass only when held pixels are whole bytes; sub-byte depths decode the whole image
    // into scratch and convert afterwards.
    plan.passByPass = plan.interlaced && !plan.direct && file->bitDepth >= 8;
    std::vector<std::uint8_t> scratch;
    std::vector<png_bytep> rowPointers;
    if (plan.direct) {
        rowPointers.resize(std::size_t(height));
        for (int y = 0; y < height; ++y)
            rowPointers[std::size_t(y)] = loaded.row(y);
    } else if (plan.interlaced && !plan.passByPass) {
        // Holds every decoded row, since png_read_image fills the whole image.
        scratch.assign(plan.decodedRowBytes * std::size_t(height), 0);
        rowPointers.resize(std::size_t(height));
        for (int y = 0; y < height; ++y)
            rowPointers[std::size_t(y)] = scratch.data() + std::size_t(y) * plan.decodedRowBytes;
    } else {
        // Row-at-a-time reading and pass-by-pass reading both need room for one decoded row.
        scratch.assign(plan.decodedRowBytes, 0);
    }
    plan.scratch = scratch.data();
    plan.rowPointers = rowPointers.data();

    // Decoding errors other than the early stop are reported with libpng's message.
    if (!decodeRows(handles.png, handles.info, &state, &plan))
        return libpngError(state);

    // Identity table when the file has no usable gamma.
    const std::array<std::uint8_t, 256> gamma = gammaTable(file->gamma);
    // Palette images keep their indices; only the palette entries pass through the gamma table.
    if (file->colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < file->paletteCount; ++i) {
            const png_color& c = file->palette[i];
            loaded.m_palette.push_back(colourValue(gamma[c.red], gamma[c.green], gamma[c.blue]));
        }
        loaded.m_transparency.assign(file->transAlpha, file->transAlpha + file->transCount);
    } else if (file->colorType == PNG_COLOR_TYPE_GRAY || file->colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        // Gray gets a ramp palette, one entry per held level; 16-bit gray is held at 8 bits, so
        // its top is 255.
        const unsigned top = (1u << std::min(file->bitDepth, 8)) - 1;
        for (unsigned k = 0; k <= top; ++k) {
            // Rounded level for entry k: at depth 2 (top 3) the entries are 0, 85, 170, 255.
            const unsigned level = gamma[(k * 255 * 2 + top) / (2 * top)];
            loaded.m_palette.push_back(colourValue(level, level, level));
        }
    } else if (file->gamma > 0) {
        for (std::uint8_t& sample : loaded.m_pixels)
            sample = gamma[sample];
    }
    // The key is kept as tRNS bytes as in the file, big-endian: gray 0x1234 gives 0x12, 0x34.
    if (file->hasTransColor) {
        const png_color_16& t = file->transColor;
        const std::uint16_t values[3] = {t.red, t.green, t.blue};
        if (file->colorType == PNG_COLOR_TYPE_GRAY) {
            loaded.m_transparency = {std::uint8_t(t.gray >> 8), std::uint8_t(t.gray)};
        } else if (file->colorType == PNG_COLOR_TYPE_RGB) {
            for (std::uint16_t v : values) {
                loaded.m_transparency.push_back(std::uint8_t(v >> 8));
                loaded.m_transparency.push_back(std::uint8_t(v));
            }
        }
    }

    *this = std::move(loaded);
    return {};
}

Result<void> TPNGObject::useTwoBitDepth()
{
    // Only a 4-bit indexed image that holds pixels can be written at 2 bits.
    if (m_header.colorType != kColorPalette || m_pixelBits != 4 || empty())
        return fail(ErrorCode::InvalidArgument, "only a 4-bit indexed image can be written at 2 bits");
    // Every index must fit in 2 bits; even pixels sit in the high nibble.
    for (int y = 0; y < m_header.height; ++y) {
        const std::uint8_t* r = row(y);
        for (int x = 0; x < m_header.width; ++x)
            if (((r[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F) >= 4)
                return fail(ErrorCode::InvalidArgument, "an index above 3 does not fit in 2 bits");
    }
    // Only the written depth changes; pixels stay held at 4 bits and fileRow packs them when
    // writing.
    m_header.bitDepth = 2;
    // A 2-bit palette has at most 4 entries, and its alpha table no more.
    if (m_palette.size() > 4)
        m_palette.resize(4);
    if (m_transparency.size() > 4)
        m_transparency.resize(4);
    return {};
}

Result<void> TPNGObject::setHeader(int width, int height, int bitCount)
{
    // Held pixels can be 1, 4 or 8 bit indexed or 24-bit colour.
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24)
        return fail(ErrorCode::InvalidArgument, "bit count " + std::to_string(bitCount) + " cannot be written");
    if (width < 1 || height < 1)
        return fail(ErrorCode::InvalidArgument, "an image needs at least one pixel");
    // The same side and pixel-count limits as reading.
    if (width > TNkDIB::kMaxSide || height > TNkDIB::kMaxSide || std::int64_t(width) * height > TNkDIB::kMaxPixels)
        return tooLarge(width, height);

    const bool indexed = bitCount != 24;
    // Indexed images are written at their bit count, colour as 8-bit RGB, never interlaced.
    m_header = PngHeader{width, height, indexed ? bitCount : 8, indexed ? kColorPalette : kColorRgb, 0};
    m_pixelBits = bitCount;
    m_rowBytes = packedRowBytes(width, bitCount);
    m_stride = TNkDIB::rowBytesFor(width, bitCount);
    // Rows are zeroed, so every pixel starts at index 0 or black.
    m_pixels.assign(m_stride * std::size_t(height), 0);
    // A full palette of black entries: 16 for 4 bits, none for RGB.
    m_palette.assign(indexed ? std::size_t(1) << bitCount : 0, 0);
    m_transparency.clear();
    m_keyed.clear();
    m_alpha.clear();
    m_fileGamma = 0;
    return {};
}

Result<void> TPNGObject::setGrayAlphaHeader(int width, int height)
{
    // An 8-bit indexed header is set up first, then turned into gray-alpha.
    if (Result<void> header = setHeader(width, height, 8); !header)
        return header;
    m_header.colorType = kColorGrayAlpha;
    // The palette becomes a gray ramp, whose red byte fileRow writes as each pixel's gray level.
    for (std::uint32_t level = 0; level < 256; ++level)
        m_palette[level] = colourValue(level, level, level);
    // Alpha starts fully opaque.
    m_alpha.assign(std::size_t(width) * std::size_t(height), 255);
    return {};
}

Result<void> TPNGObject::setPalette(std::span<const std::uint32_t> colours)
{
    if (m_header.colorType != kColorPalette)
        return fail(ErrorCode::InvalidArgument, "only a palette image has a PLTE");
    // The palette is always padded to the full 2^depth entries; the given colours fill the front.
    const std::size_t size = std::size_t(1) << m_header.bitDepth;
    if (colours.size() > size)
        return fail(ErrorCode::InvalidArgument, std::to_string(colours.size()) + " colours for a "
                                                    + std::to_string(m_header.bitDepth) + "-bit palette");
    m_palette.assign(size, 0);
    for (std::size_t i = 0; i < colours.size(); ++i)
        m_palette[i] = colours[i] & 0x00FFFFFFu;
    return {};
}

Result<void> TPNGObject::setPaletteEntries(std::span<const std::uint32_t> colours)
{
    if (m_header.colorType != kColorPalette)
        return fail(ErrorCode::InvalidArgument, "only a palette image has a PLTE");
    // Unlike setPalette, the palette takes exactly the given length, from 1 up to 2^depth entries.
    if (colours.empty() || colours.size() > std::size_t(1) << m_header.bitDepth)
        return fail(ErrorCode::InvalidArgument, std::to_string(colours.size()) + " colours for a "
                                                    + std::to_string(m_header.bitDepth) + "-bit palette");
    m_palette.assign(colours.begin(), colours.end());
    for (std::uint32_t& entry : m_palette)
        entry &= 0x00FFFFFFu;
    // The tRNS may not outlive the entries it belongs to.
    if (m_transparency.size() > m_palette.size())
        m_transparency.resize(m_palette.size());
    return {};
}

Result<void> TPNGObject::setTransparency(std::vector<std::uint8_t> table)
{
    // An empty table is always accepted and removes the tRNS.
    if (!table.empty()) {
        bool fits = false;
        switch (m_header.colorType) {
        case kColorPalette:
            // A palette tRNS may have up to one byte per palette entry.
            fits = table.size() <= m_palette.size();
            break;
        case kColorGray:
            // A gray key is one 16-bit sample, an RGB key three.
            fits = table.size() == 2;
            break;
        case kColorRgb:
            fits = table.size() == 6;
            break;
        default:
            break;
        }
        // Other colour types, and an image without pixels, take no tRNS.
        if (empty() || !fits)
            return fail(ErrorCode::InvalidArgument, "a tRNS of " + std::to_string(table.size())
                                                        + " bytes does not suit colour type "
                                                        + std::to_string(m_header.colorType));
    }
    m_transparency = std::move(table);
    // The key marks belonged to the key read from the file, so they are dropped with it.
    m_keyed.clear();
    return {};
}

Result<void> TPNGObject::addAlphaPlane()
{
    // Already RGBA: nothing to do.
    if (m_header.colorType == kColorRgba)
        return {};
    if (m_header.colorType != kColorRgb || empty())
        return fail(ErrorCode::InvalidArgument, "only an RGB image can take an alpha plane");
    m_alpha.assign(std::size_t(m_header.width) * std::size_t(m_header.height), 255);
    m_header.colorType = kColorRgba;
    // PNG allows no tRNS for colour types with alpha, so the key and its marks go.
    m_transparency.clear();
    m_keyed.clear();
    return {};
}

std::size_t TPNGObject::fileRowSize() const
{
    // Bytes of one row as written: RGBA 4 and gray-alpha 2 bytes per pixel, a palette row at the
    // written depth, other types as held.
    switch (m_header.colorType) {
    case kColorRgba:
        return std::size_t(m_header.width) * 4;
    case kColorGrayAlpha:
        return std::size_t(m_header.width) * 2;
    case kColorPalette:
        return packedRowBytes(m_header.width, m_header.bitDepth);
    default:
        return m_rowBytes;
    }
}

void TPNGObject::fileRow(int y, std::uint8_t* out) const
{
    const std::uint8_t* src = row(y);
    const int width = m_header.width;
    // Held rows are B, G, R; the file wants R, G, B and, for RGBA, the alpha byte after them.
    if (m_header.colorType == kColorRgb || m_header.colorType == kColorRgba) {
        // Held blue first; the alpha plane joins as a fourth sample.
        const std::uint8_t* a = m_header.colorType == kColorRgba ? alphaRow(y) : nullptr;
        const std::size_t step = a != nullptr ? 4 : 3;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* bgr = src + 3 * std::size_t(x);
            std::uint8_t* pixel = out + step * std::size_t(x);
            pixel[0] = bgr[2];
            pixel[1] = bgr[1];
            pixel[2] = bgr[0];
            if (a != nullptr)
                pixel[3] = a[x];
        }
    } else if (m_header.colorType == kColorGrayAlpha) {
        const std::uint8_t* a = alphaRow(y);
        for (int x = 0; x < width; ++x) {
            // The ramp's red byte is its level; an index past a short ramp
            // is taken as the level itself.
            const std::uint8_t index = src[x];
            // The gray level is the red byte of the ramp entry.
            out[2 * std::size_t(x)] = index < m_palette.size() ? std::uint8_t(m_palette[index]) : index;
            out[2 * std::size_t(x) + 1] = a[x];
        }
    } else if (m_header.colorType == kColorPalette && m_header.bitDepth == 2) {
        // Zeroed first, since pixels are ORed in.
        std::fill(out, out + fileRowSize(), std::uint8_t(0));
        for (int x = 0; x < width; ++x) {
            // Held 4-bit nibble to a 2-bit file pixel: x = 5 takes the low nibble of byte 2 and
            // puts it at bits 5..4 of output byte 1.
            const unsigned v = (src[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 3u;
            out[x / 4] = std::uint8_t(out[x / 4] | v << (6 - 2 * (x % 4)));
        }
    } else {
        // Rows that need no change are copied as held.
        std::memcpy(out, src, m_rowBytes);
    }
}

Result<std::vector<std::uint8_t>> TPNGObject::saveToBytes() const
{
    // Uses the settings stored in the object.
    return saveToBytes(m_settings);
}

Result<std::vector<std::uint8_t>> TPNGObject::saveToBytes(const PngWriterSettings& settings) const
{
    if (empty())
        return fail(ErrorCode::InvalidArgument, "cannot write an empty image");
    const int colorType = m_header.colorType;
    // Gray without alpha cannot be written; the other types are written at depth 8, palette at its
    // own depth.
    if (colorType != kColorRgb && colorType != kColorPalette && colorType != kColorRgba
        && colorType != kColorGrayAlpha)
        return fail(ErrorCode::Unsupported, "writing colour type " + std::to_string(colorType) + " is not supported");
    // zlib's levels 0..9.
    if (settings.deflateLevel < 0 || settings.deflateLevel > 9)
        return fail(ErrorCode::InvalidArgument, "deflate level " + std::to_string(settings.deflateLevel));
    // zlib's memory levels 1..9.
    if (settings.deflateMemLevel < 1 || settings.deflateMemLevel > 9)
        return fail(ErrorCode::InvalidArgument, "deflate memory level " + std::to_string(settings.deflateMemLevel));

    auto plan = std::make_unique<EncodePlan>();
    plan->width = m_header.width;
    plan->height = m_header.height;
    plan->colorType = colorType;
    // All non-palette types are written at 8 bits per sample.
    plan->bitDepth = colorType == kColorPalette ? m_header.bitDepth : 8;
    plan->interlace = settings.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    plan->deflateLevel = settings.deflateLevel;
    plan->memLevel = settings.deflateMemLevel;
    // Automatic leaves strategy at -1, so libpng's own choice is used.
    switch (settings.strategy) {
    case PngDeflateStrategy::Automatic:
        break;
    case PngDeflateStrategy::Default:
        plan->strategy = Z_DEFAULT_STRATEGY;
        break;
    case PngDeflateStrategy::Filtered:
        plan->strategy = Z_FILTERED;
        break;
    case PngDeflateStrategy::HuffmanOnly:
        plan->strategy = Z_HUFFMAN_ONLY;
        break;
    case PngDeflateStrategy::Rle:
        plan->strategy = Z_RLE;
        break;
    }
    // Empty maps to PNG_FILTER_NONE, so every row is written unfiltered.
    switch (settings.filters) {
    case PngFilterSet::Sub:
        plan->filters = PNG_FILTER_SUB;
        break;
    case PngFilterSet::All:
        plan->filters = PNG_ALL_FILTERS;
        break;
    case PngFilterSet::Empty:
        plan->filters = PNG_FILTER_NONE;
        break;
    case PngFilterSet::Up:
        plan->filters = PNG_FILTER_UP;
        break;
    case PngFilterSet::Average:
        plan->filters = PNG_FILTER_AVG;
        break;
    case PngFilterSet::Paeth:
        plan->filters = PNG_FILTER_PAETH;
        break;
    }

    if (colorType == kColorPalette) {
        // The palette must have from 1 up to 2^depth entries.
        const std::size_t limit = std::size_t(1) << plan->bitDepth;
        if (m_palette.empty() || m_palette.size() > limit)
            return fail(ErrorCode::InvalidArgument, std::to_string(m_palette.size()) + " palette entries for "
                                                        + std::to_string(plan->bitDepth) + " bits");
        // More alpha entries than palette entries are refused.
        if (m_transparency.size() > m_palette.size())
            return fail(ErrorCode::InvalidArgument, "tRNS longer than the palette");
        plan->paletteCount = int(m_palette.size());
        // 0x00BBGGRR unpacks to red in the low byte, then green, then blue.
        for (std::size_t i = 0; i < m_palette.size(); ++i)
            plan->palette[i] = png_color{std::uint8_t(m_palette[i]), std::uint8_t(m_palette[i] >> 8),
                                         std::uint8_t(m_palette[i] >> 16)};
        plan->transCount = int(m_transparency.size());
        std::copy(m_transparency.begin(), m_transparency.end(), plan->transAlpha);
    } else if (!m_transparency.empty()) {
        // Outside palettes, a tRNS can be written only as a 6-byte RGB key.
        if (colorType != kColorRgb || m_transparency.size() != 6)
            return fail(ErrorCode::InvalidArgument, "tRNS does not suit colour type " + std::to_string(colorType));
        const std::uint16_t red = be16(m_transparency, 0);
        const std::uint16_t green = be16(m_transparency, 2);
        const std::uint16_t blue = be16(m_transparency, 4);
        // The file is 8-bit, so a key sample above 255 could never match a pixel.
        if (std::max({red, green, blue}) > 255)
            return fail(ErrorCode::InvalidArgument, "tRNS colour beyond 8-bit samples");
        plan->hasTransColor = true;
        // png_color_16 fields in order: index, red, green, blue, gray.
        plan->transColor = png_color_16{0, red, green, blue, 0};
    }

    // Rows in the file's sample layout where it differs from the held one.
    std::vector<std::uint8_t> fileRows;
    const std::size_t fileRowBytes = fileRowSize();
    // RGBA, gray-alpha and 2-bit palette rows are rebuilt in the file's layout; RGB and 1/4/8-bit
    // palette rows go to libpng as held.
    const bool converted = colorType == kColorRgba || colorType == kColorGrayAlpha
                           || (colorType == kColorPalette && plan->bitDepth == 2);
    if (converted) {
        fileRows.resize(fileRowBytes * std::size_t(m_header.height));
        for (int y = 0; y < m_header.height; ++y)
            fileRow(y, fileRows.data() + std::size_t(y) * fileRowBytes);
    }
    std::vector<png_bytep> rowPointers(std::size_t(m_header.height));
    for (int y = 0; y < m_header.height; ++y)
        rowPointers[std::size_t(y)] = fileRows.empty() ? const_cast<std::uint8_t*>(row(y))
                                                       : fileRows.data() + std::size_t(y) * fileRowBytes;
    plan->rowPointers = rowPointers.data();

    std::vector<std::uint8_t> out;
    LibpngState state;
    state.output = &out;
    // The write structs live only for this call; out receives the bytes through writeToMemory.
    WriteHandles handles(&state);
    if (handles.png == nullptr || handles.info == nullptr)
        return fail(ErrorCode::IoError, "cannot set up libpng");
    if (!encodeRows(handles.png, handles.info, &state, plan.get()))
        return fail(ErrorCode::InvalidArgument, state.message[0] != '\0' ? state.message : "libpng failed");
    return out;
}

Result<void> TPNGObject::saveToFile(const std::string& path) const
{
    Result<std::vector<std::uint8_t>> bytes = saveToBytes();
    if (!bytes)
        return bytes.error();
    // Writes the whole encoded file atomically.
    Result<void> written = writeFileAtomically(path, bytes->data(), bytes->size());
    if (!written)
        return fileError(written.error());
    return {};
}

} // namespace common
