// The TIFF writer: one strip-organised image per file, palette images as
// palette TIFFs, 24-bit and JPEG images as RGB. The caller's pixels are one
// continuous stream (rows top first, nothing at row ends), so 1- and 4-bit
// rows are shifted onto byte boundaries here, one row at a time.

#include "tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace kanso::tiff {

namespace {

namespace fs = std::filesystem;

struct Source {
    const uint8_t* pixels;
    std::size_t width;
    std::size_t height;
    int bits;
    std::size_t bytes;  // length of the whole stream
};

std::size_t packedRowBytes(std::size_t width, int bits) { return (width * std::size_t(bits) + 7) / 8; }

// Copies row y into out (packedRowBytes bytes). 1- and 4-bit rows usually
// start mid-byte and are shifted left; the bits after the last pixel are
// cleared. Every row is copied, never handed over in place, because libtiff's
// predictor rewrites the scanline it is given.
void unpackRow(const Source& s, std::size_t y, uint8_t* out)
{
    const std::size_t rowBits = s.width * std::size_t(s.bits);
    const std::size_t n = packedRowBytes(s.width, s.bits);
    const std::size_t startBit = y * rowBits;
    const uint8_t* in = s.pixels + startBit / 8;
    const unsigned shift = unsigned(startBit % 8);
    if (shift == 0) {
        std::memcpy(out, in, n);
    } else {
        const std::size_t available = s.bytes - startBit / 8;  // the row's last byte is always within
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned next = i + 1 < available ? in[i + 1] : 0u;
            out[i] = uint8_t((unsigned(in[i]) << shift) | (next >> (8 - shift)));
        }
    }
    if (const unsigned used = unsigned(rowBits % 8); used != 0)
        out[n - 1] &= uint8_t(0xFFu << (8 - used));
}

unsigned indexAt(const uint8_t* row, std::size_t x, int bits)
{
    switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4: return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0Fu;
    default: return row[x];
    }
}

// Palette colour values are 0x00BBGGRR.
void expandRow(const uint8_t* indices, std::size_t width, int bits, const int32_t* palette, uint8_t* rgb)
{
    for (std::size_t x = 0; x < width; ++x) {
        const uint32_t c = uint32_t(palette[indexAt(indices, x, bits)]);
        rgb[3 * x] = uint8_t(c);
        rgb[3 * x + 1] = uint8_t(c >> 8);
        rgb[3 * x + 2] = uint8_t(c >> 16);
    }
}

// libtiff reports through handlers that print to stderr by default; these are
// installed per handle, so other libtiff users in the process keep theirs.
int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* opts) const { TIFFOpenOptionsFree(opts); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr openQuiet(const std::string& path)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), quietHandler, nullptr);
    return TiffPtr(TIFFOpenExt(path.c_str(), "w", opts.get()));
}

// A new file beside the target that is removed again unless it was renamed
// over the target. Created exclusively, so two writers never share one.
class TempFile {
public:
    explicit TempFile(const fs::path& target) : m_target(target)
    {
        std::random_device seed;
        std::mt19937 random(seed());
        for (int attempt = 0; attempt < 16; ++attempt) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(random()));
            fs::path candidate = target;
            candidate += suffix;
            if (std::FILE* f = std::fopen(candidate.c_str(), "wbx")) {
                std::fclose(f);
                m_path = candidate;
                return;
            }
            std::error_code ec;
            if (!fs::exists(candidate, ec))
                return;  // the folder is missing or not writable
        }
    }
    ~TempFile()
    {
        if (!m_path.empty()) {
            std::error_code ignored;
            fs::remove(m_path, ignored);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool created() const { return !m_path.empty(); }
    const fs::path& path() const { return m_path; }

    // Gives the file the permissions of the file it replaces (a new file
    // keeps the umask default) and renames it over the target.
    bool commit()
    {
        std::error_code ec;
        const fs::file_status old = fs::status(m_target, ec);
        if (!ec && fs::is_regular_file(old))
            fs::permissions(m_path, old.permissions(), ec);
        fs::rename(m_path, m_target, ec);
        if (ec)
            return false;
        m_path.clear();
        return true;
    }

private:
    fs::path m_target;
    fs::path m_path;
};

bool validArguments(const uint8_t* pixels, int32_t width, int32_t height, const int32_t* palette,
                    int32_t paletteCount, int32_t bits, int32_t compression, const char* fileName)
{
    if (pixels == nullptr || width < 1 || height < 1 || fileName == nullptr || fileName[0] == '\0')
        return false;
    if (bits == 24) {
        if (paletteCount != -1)
            return false;
    } else if (bits == 1 || bits == 4 || bits == 8) {
        if (palette == nullptr || paletteCount != (1 << bits))
            return false;
    } else {
        return false;
    }
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZW:
    case COMPRESSION_JPEG:
    case COMPRESSION_ADOBE_DEFLATE:
        return TIFFIsCODECConfigured(uint16_t(compression)) != 0;
    default:
        return false;
    }
}

bool setTags(TIFF* tif, const Source& s, bool rgb, const int32_t* palette, int compression, int quality)
{
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(s.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(s.height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(rgb ? 8 : s.bits)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(rgb ? 3 : 1)) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_PALETTE) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(compression));
    // Baseline readers expect a resolution; the caller has none, so 72 dpi.
    ok = ok && TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0f) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0f) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (!ok)
        return false;

    // Quality out of range is clamped: JPEG 1..100 (0 means the lowest),
    // deflate level 0..9.
    if (compression == COMPRESSION_JPEG)
        ok = TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(quality, 1, 100));
    else if (compression == COMPRESSION_ADOBE_DEFLATE)
        ok = TIFFSetField(tif, TIFFTAG_ZIPQUALITY, std::clamp(quality, 0, 9));
    // Horizontal differencing helps LZW and deflate on photographs; on palette
    // indices it does not, so only full colour gets it.
    if (ok && s.bits == 24 && (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE))
        ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);

    if (ok && !rgb) {
        // The colour map holds 16-bit channels: v * 257 maps 255 to 65535.
        const std::size_t n = std::size_t(1) << s.bits;
        std::vector<uint16_t> red(n), green(n), blue(n);
        for (std::size_t i = 0; i < n; ++i) {
            const uint32_t c = uint32_t(palette[i]);
            red[i] = uint16_t((c & 0xFFu) * 257u);
            green[i] = uint16_t(((c >> 8) & 0xFFu) * 257u);
            blue[i] = uint16_t(((c >> 16) & 0xFFu) * 257u);
        }
        ok = TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    // Set last: the codec may round the strip height (JPEG needs multiples of 8).
    return ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
}

bool writeRows(TIFF* tif, const Source& s, bool expand, const int32_t* palette)
{
    std::vector<uint8_t> row(packedRowBytes(s.width, s.bits));
    std::vector<uint8_t> rgb(expand ? s.width * 3 : 0);
    for (std::size_t y = 0; y < s.height; ++y) {
        unpackRow(s, y, row.data());
        uint8_t* line = row.data();
        if (expand) {
            expandRow(row.data(), s.width, s.bits, palette, rgb.data());
            line = rgb.data();
        }
        if (TIFFWriteScanline(tif, line, uint32_t(y), 0) < 0)
            return false;
    }
    return true;
}

} // namespace

int32_t write(const uint8_t* pixels, int32_t width, int32_t height, const int32_t* palette, int32_t paletteCount,
              int32_t bitsPerPixel, int32_t compression, int32_t quality, const char* fileName)
{
    if (!validArguments(pixels, width, height, palette, paletteCount, bitsPerPixel, compression, fileName))
        return 0;
    Source s{pixels, std::size_t(width), std::size_t(height), bitsPerPixel, 0};
    s.bytes = packedRowBytes(s.width * s.height, s.bits);
    // JPEG holds full colour only: palette images go through their palette.
    const bool expand = compression == COMPRESSION_JPEG && bitsPerPixel != 24;
    const bool rgb = bitsPerPixel == 24 || expand;

    TempFile temp{fs::path(fileName)};
    if (!temp.created())
        return 0;
    {
        TiffPtr tif = openQuiet(temp.path().string());
        if (!tif || !setTags(tif.get(), s, rgb, palette, compression, quality) ||
            !writeRows(tif.get(), s, expand, palette) || TIFFFlush(tif.get()) != 1)
            return 0;
    }
    return temp.commit() ? 1 : 0;
}

} // namespace kanso::tiff
