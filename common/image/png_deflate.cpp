// SPDX-License-Identifier: MIT
#include "common/image/png_deflate.h"

#include <libdeflate.h>
#include <zlib.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace common {

namespace {

Error fail(ErrorCode code, const std::string& text)
{
    return makeError(code, "png encoder: " + text);
}

// Writes big-endian, the byte order PNG uses for lengths, sizes and CRCs.
void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// Writes length, type, data and CRC. The CRC covers the type and data but not the length, which is
// why typeAt marks where the type starts. An empty IEND comes to 12 bytes.
void putChunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data)
{
    putBe32(out, std::uint32_t(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + typeAt, uInt(4 + data.size()));
    putBe32(out, std::uint32_t(crc));
}

// Predicts from a + b − c and returns the neighbour nearest that value, with ties going to a and
// then b. For a=10, b=20, c=15: p=15, pa=5, pb=5, pc=0, so c is returned.
std::uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

// Sum of the bytes read as signed values' magnitudes: the usual measure of
// how well a filtered row will compress.
std::uint64_t signedSum(const std::uint8_t* bytes, std::size_t n)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += bytes[i] < 128 ? bytes[i] : 256u - bytes[i];
    return sum;
}

// A single-filter set maps to that filter. Empty and All both give None, which FilterRows uses as
// the starting point for its trial under All.
PngRowFilter fixedFilter(PngFilterSet filters)
{
    switch (filters) {
    case PngFilterSet::Sub: return PngRowFilter::Sub;
    case PngFilterSet::Up: return PngRowFilter::Up;
    case PngFilterSet::Average: return PngRowFilter::Average;
    case PngFilterSet::Paeth: return PngRowFilter::Paeth;
    case PngFilterSet::Empty:
    case PngFilterSet::All: break;
    }
    return PngRowFilter::None;
}

// Lets unique_ptr free the compressor on every return path of ZlibCompress.
struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

} // namespace

int DeflateLevelFor(std::size_t dataBytes, int asked)
{
    // Up to 8 MiB the asked level is used; up to 48 MiB it is at most 8; beyond that at most 6.
    // The level is never raised: 20 MiB at level 12 gives 8, while 20 MiB at level 5 stays 5.
    constexpr std::size_t kBestLevelBytes = std::size_t(8) << 20;
    constexpr std::size_t kMiddleLevelBytes = std::size_t(48) << 20;
    constexpr int kMiddleLevel = 8;
    constexpr int kLargeLevel = 6;
    if (dataBytes <= kBestLevelBytes)
        return asked;
    return std::min(asked, dataBytes <= kMiddleLevelBytes ? kMiddleLevel : kLargeLevel);
}

Result<std::vector<std::uint8_t>> ZlibCompress(std::span<const std::uint8_t> data, const DeflateEffort& effort)
{
    // With zopfli iterations the level is ignored. Zopfli allocates its output with malloc, so it
    // is copied into a vector and freed with std::free.
    if (effort.zopfliIterations > 0) {
        ZopfliOptions options;
        ZopfliInitOptions(&options);
        options.numiterations = effort.zopfliIterations;
        unsigned char* out = nullptr;
        std::size_t outSize = 0;
        ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &out, &outSize);
        if (out == nullptr)
            return fail(ErrorCode::IoError, "zopfli gave no output");
        std::vector<std::uint8_t> stream(out, out + outSize);
        std::free(out);
        return stream;
    }
    // Levels outside 1 to 12 are refused here, before libdeflate is asked for a compressor.
    if (effort.level < 1 || effort.level > 12)
        return fail(ErrorCode::InvalidArgument, "deflate level " + std::to_string(effort.level));
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(effort.level));
    if (!compressor)
        return fail(ErrorCode::IoError, "out of memory for the compressor");
    // The buffer is sized by libdeflate's bound, so a result of 0 can only mean failure.
    std::vector<std::uint8_t> stream(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
    const std::size_t written =
        libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), stream.data(), stream.size());
    if (written == 0)
        return fail(ErrorCode::IoError, "the compressed data did not fit its bound");
    stream.resize(written);
    // Releases the slack between the bound and the bytes actually written.
    stream.shrink_to_fit();
    return stream;
}

Result<std::vector<std::uint8_t>> ZlibInflate(std::span<const std::uint8_t> stream, std::size_t limit)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return fail(ErrorCode::IoError, "cannot set up zlib");
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 65536> buffer;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    int status = Z_OK;
    // The loop inflates in 64 KiB steps and ends on any status other than Z_OK. Input that runs
    // out early ends it with Z_BUF_ERROR, which the check after the loop rejects.
    while (status == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = uInt(buffer.size());
        status = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = buffer.size() - z.avail_out;
        // The limit is checked before each append, so the output never grows past limit; data that
        // would exceed it fails.
        if (out.size() + produced > limit) {
            inflateEnd(&z);
            return fail(ErrorCode::InvalidArgument, "the image data decode to more than the picture holds");
        }
        out.insert(out.end(), buffer.data(), buffer.data() + produced);
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END)
        return fail(ErrorCode::InvalidArgument, "the image data are not a whole zlib stream");
    return out;
}

// Returns the byte count of the filtered image data an IHDR describes, including one filter byte
// per row, or 0 for a header it cannot use. For 10×3 RGB at 8 bits: 24 bits per pixel, 1 + 30
// bytes per row, 93 in all.
std::uint64_t PngImageDataSize(std::span<const std::uint8_t> ihdr)
{
    if (ihdr.size() != 13)
        return 0;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(ihdr[at]) << 24 | std::uint32_t(ihdr[at + 1]) << 16 | std::uint32_t(ihdr[at + 2]) << 8
               | ihdr[at + 3];
    };
    const std::uint32_t width = be32(0);
    const std::uint32_t height = be32(4);
    const int bitDepth = ihdr[8];
    const int colorType = ihdr[9];
    const int interlace = ihdr[12];
    int channels = 0;
    switch (colorType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    // Palette images allow depths up to 8 only; gray-alpha and RGBA allow only 8 or 16. A channel
    // count of 0 marks an illegal pair.
    case 3: channels = bitDepth <= 8 ? 1 : 0; break;
    case 4: channels = bitDepth >= 8 ? 2 : 0; break;
    case 6: channels = bitDepth >= 8 ? 4 : 0; break;
    default: break;
    }
    const bool depthAllowed = bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    if (channels == 0 || !depthAllowed || (colorType == 2 && bitDepth < 8) || width == 0 || height == 0
        || interlace < 0 || interlace > 1)
        return 0;
    const std::uint64_t bits = std::uint64_t(channels) * std::uint64_t(bitDepth);
    auto passBytes = [&](std::uint64_t w, std::uint64_t h) {
        // A pass with no columns or no rows adds nothing, not even filter bytes.
        return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8);
    };
    if (interlace == 0)
        return passBytes(width, height);
    // Adam7: first column and row of each pass, and its steps.
    static constexpr int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static constexpr int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    std::uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        // Pass width is ceil((width − start) / step), or 0 when the image is no wider than the
        // start column. Width 5 with kStart[1] (column 4, step 8) gives (5 − 4 + 7) / 8 = 1.
        const std::uint64_t w = width > std::uint32_t(kStart[p][0]) ? (width - kStart[p][0] + kStep[p][0] - 1) / kStep[p][0] : 0;
        const std::uint64_t h =
            height > std::uint32_t(kStart[p][1]) ? (height - kStart[p][1] + kStep[p][1] - 1) / kStep[p][1] : 0;
        total += passBytes(w, h);
    }
    return total;
}

std::optional<std::vector<std::uint8_t>> RecompressedImageData(std::span<const std::uint8_t> stream,
                                                                std::uint64_t dataSize, const DeflateEffort& effort)
{
    // A size of 0 means the IHDR was not understood. The SIZE_MAX check keeps the conversion to
    // size_t exact.
    if (dataSize == 0 || dataSize > std::uint64_t(SIZE_MAX))
        return std::nullopt;
    Result<std::vector<std::uint8_t>> data = ZlibInflate(stream, std::size_t(dataSize));
    // The stream must decode to exactly the expected size; shorter data is refused too.
    if (!data || data->size() != dataSize)
        return std::nullopt;
    const DeflateEffort stepped = {DeflateLevelFor(data->size(), effort.level), effort.zopfliIterations};
    Result<std::vector<std::uint8_t>> again = ZlibCompress(*data, stepped);
    // A result is returned only when strictly smaller than the given stream. Otherwise nullopt
    // tells the caller to keep the original.
    if (!again || again->size() >= stream.size())
        return std::nullopt;
    return std::move(*again);
}

void FilterRow(PngRowFilter type, const std::uint8_t* row, const std::uint8_t* prior, std::size_t rowBytes,
               int bytesPerPixel, std::uint8_t* out)
{
    const std::size_t bpp = std::size_t(bytesPerPixel);
    // Neighbours left of the row start, or above the first row (prior null), count as 0. So on the
    // first row Up equals None, and Paeth reduces to Sub.
    auto left = [&](std::size_t i) { return i >= bpp ? int(row[i - bpp]) : 0; };
    auto up = [&](std::size_t i) { return prior != nullptr ? int(prior[i]) : 0; };
    auto upLeft = [&](std::size_t i) { return prior != nullptr && i >= bpp ? int(prior[i - bpp]) : 0; };
    switch (type) {
    case PngRowFilter::None:
        std::memcpy(out, row, rowBytes);
        break;
    case PngRowFilter::Sub:
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[i] = std::uint8_t(row[i] - left(i));
        break;
    case PngRowFilter::Up:
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[i] = std::uint8_t(row[i] - up(i));
        break;
    case PngRowFilter::Average:
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[i] = std::uint8_t(row[i] - (left(i) + up(i)) / 2);
        break;
    case PngRowFilter::Paeth:
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[i] = std::uint8_t(row[i] - paeth(left(i), up(i), upLeft(i)));
        break;
    }
}

std::vector<std::uint8_t> FilterRows(std::span<const std::uint8_t> rows, std::size_t rowBytes, int bytesPerPixel,
                                     PngFilterSet filters)
{
    // Any trailing bytes short of a whole row are ignored, and a row size of 0 gives no rows.
    const std::size_t height = rowBytes == 0 ? 0 : rows.size() / rowBytes;
    std::vector<std::uint8_t> out(height * (rowBytes + 1));
    std::vector<std::uint8_t> trial(filters == PngFilterSet::All ? rowBytes : 0);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rows.data() + y * rowBytes;
        // prior points at the unfiltered previous input row, as PNG filtering requires, never at
        // the filtered output.
        const std::uint8_t* prior = y > 0 ? row - rowBytes : nullptr;
        std::uint8_t* line = out.data() + y * (rowBytes + 1);
        PngRowFilter type = fixedFilter(filters);
        if (filters == PngFilterSet::All) {
            std::uint64_t best = signedSum(row, rowBytes);
            for (PngRowFilter t : {PngRowFilter::Sub, PngRowFilter::Up, PngRowFilter::Average, PngRowFilter::Paeth}) {
                FilterRow(t, row, prior, rowBytes, bytesPerPixel, trial.data());
                const std::uint64_t sum = signedSum(trial.data(), rowBytes);
                // Only a strictly smaller sum replaces the current best, so ties keep None or the
                // earlier filter in the list.
                if (sum < best) {
                    best = sum;
                    type = t;
                }
            }
        }
        line[0] = std::uint8_t(type);
        FilterRow(type, row, prior, rowBytes, bytesPerPixel, line + 1);
    }
    return out;
}

std::vector<std::uint8_t> AssemblePngFile(const PngFileParts& parts)
{
    // Writes the signature and then the IHDR with compression, filter method and interlace all 0.
    // PLTE is written only for a non-empty palette and tRNS only when there are alpha bytes.
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
    out.reserve(parts.imageData.size() + 3 * parts.palette.size() + parts.transparency.size() + 128);

    std::vector<std::uint8_t> header;
    putBe32(header, std::uint32_t(parts.width));
    putBe32(header, std::uint32_t(parts.height));
    header.push_back(std::uint8_t(parts.bitDepth));
    header.push_back(std::uint8_t(parts.colorType));
    header.insert(header.end(), {0, 0, 0});  // deflate, filter method 0, not interlaced
    putChunk(out, "IHDR", header);

    if (!parts.palette.empty()) {
        std::vector<std::uint8_t> plte;
        for (std::uint32_t c : parts.palette)
            plte.insert(plte.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
        putChunk(out, "PLTE", plte);
    }
    if (!parts.transparency.empty())
        putChunk(out, "tRNS", parts.transparency);
    std::span<const std::uint8_t> rest = parts.imageData;
    // Splits the data into IDAT chunks of at most kMaxIdatBytes each. The do-while still writes
    // one empty IDAT when there is no image data.
    do {
        const std::size_t n = std::min(rest.size(), TPNGObject::kMaxIdatBytes);
        putChunk(out, "IDAT", rest.first(n));
        rest = rest.subspan(n);
    } while (!rest.empty());
    putChunk(out, "IEND", {});
    return out;
}

Result<std::vector<std::uint8_t>> EncodePng(const TPNGObject& png, PngFilterSet filters, const DeflateEffort& effort)
{
    if (png.empty())
        return fail(ErrorCode::InvalidArgument, "cannot write an empty image");
    const int colorType = png.header().colorType;
    int bytesPerPixel = 1;
    // Gray (type 0) is refused. Palette rows use 1 byte per pixel for the filters at every depth,
    // as PNG specifies for depths below 8.
    switch (colorType) {
    case TPNGObject::kColorRgb: bytesPerPixel = 3; break;
    case TPNGObject::kColorRgba: bytesPerPixel = 4; break;
    case TPNGObject::kColorGrayAlpha: bytesPerPixel = 2; break;
    case TPNGObject::kColorPalette: break;
    default:
        return fail(ErrorCode::Unsupported, "writing colour type " + std::to_string(colorType) + " is not supported");
    }
    const int bitDepth = colorType == TPNGObject::kColorPalette ? png.header().bitDepth : 8;
    PngFileParts parts;
    parts.width = png.width();
    parts.height = png.height();
    parts.bitDepth = bitDepth;
    parts.colorType = colorType;
    if (colorType == TPNGObject::kColorPalette) {
        const std::size_t limit = std::size_t(1) << bitDepth;
        // A palette needs between 1 and 2^depth entries, and its tRNS may not be longer than the
        // palette.
        if (png.palette().empty() || png.palette().size() > limit)
            return fail(ErrorCode::InvalidArgument, std::to_string(png.palette().size()) + " palette entries for "
                                                        + std::to_string(bitDepth) + " bits");
        if (png.transparency().size() > png.palette().size())
            return fail(ErrorCode::InvalidArgument, "tRNS longer than the palette");
        parts.palette = png.palette();
        parts.transparency = png.transparency();
    } else if (colorType == TPNGObject::kColorRgb && !png.transparency().empty()) {
        const std::vector<std::uint8_t>& t = png.transparency();
        // The 6 bytes are three big-endian 16-bit samples, so at 8 bits each high byte (0, 2, 4)
        // must be zero.
        if (t.size() != 6 || t[0] != 0 || t[2] != 0 || t[4] != 0)
            return fail(ErrorCode::InvalidArgument, "tRNS does not suit 8-bit RGB");
        parts.transparency = t;
    } else if (!png.transparency().empty()) {
        return fail(ErrorCode::InvalidArgument, "tRNS does not suit colour type " + std::to_string(colorType));
    }

    const std::size_t rowBytes = png.fileRowSize();
    std::vector<std::uint8_t> rows(rowBytes * std::size_t(png.height()));
    for (int y = 0; y < png.height(); ++y)
        png.fileRow(y, rows.data() + std::size_t(y) * rowBytes);
    std::vector<std::uint8_t> filtered = FilterRows(rows, rowBytes, bytesPerPixel, filters);
    // Swapping with an empty vector frees the unfiltered rows before compression, lowering peak
    // memory; clear would keep the capacity.
    std::vector<std::uint8_t>().swap(rows);
    // Compresses at the effort given. Unlike RecompressedImageData, no DeflateLevelFor step-down
    // is applied here.
    Result<std::vector<std::uint8_t>> stream = ZlibCompress(filtered, effort);
    if (!stream)
        return stream.error();
    parts.imageData = *stream;
    return AssemblePngFile(parts);
}

} // namespace common
