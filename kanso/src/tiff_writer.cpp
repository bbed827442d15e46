// SPDX-License-Identifier: MIT
// The TIFF writer: one strip-organised image per file, palette images as
// palette TIFFs, 24-bit and JPEG images as RGB. The caller's pixels are one
// continuous stream (rows top first, nothing at row ends), so 1- and 4-bit
// rows are shifted onto byte boundaries here, one row at a time.

#include "tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kanso::tiff {

namespace {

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

// Opens libtiff on a copy of fd, which TIFFClose closes; fd stays open.
TiffPtr openQuiet(int fd, const std::string& name)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), quietHandler, nullptr);
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    TiffPtr tif(TIFFFdOpenExt(copy, name.c_str(), "w", opts.get()));
    if (!tif)
        ::close(copy);
    return tif;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write to path replaces or creates, by the rules of the
// program's other writers: a symbolic link is followed to the end of its
// chain and the file there is written, the links kept (a dangling link
// gets the file it names); an existing target that is not a regular file
// (device, FIFO, socket, folder) is refused. Empty when refused.
std::string writeTarget(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT)
        return {};
    std::string target = path;
    for (int hops = 0; hops <= 40; ++hops) {
        if (::lstat(target.c_str(), &st) != 0)
            return errno == ENOENT ? target : std::string();
        if (!S_ISLNK(st.st_mode))
            return target;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n <= 0 || std::size_t(n) >= link.size())
            return {};
        link.resize(std::size_t(n));
        target = link.front() == '/' ? link : folderOf(target) + "/" + link;
    }
    return {};
}

// A new file with a short hidden name (".pv-" and six random characters)
// beside the target, so that a target of the longest name the file system
// allows can still be written; removed again unless it was renamed over the
// target. Created exclusively, so two writers never share one.
class TempFile {
public:
    explicit TempFile(const std::string& fileName) : m_target(writeTarget(fileName))
    {
        if (m_target.empty())
            return;
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device seed;
        std::mt19937 random(seed());
        std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
        const std::string folder = folderOf(m_target);
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::string candidate = (folder == "/" ? folder : folder + "/") + ".pv-";
            for (int i = 0; i < 6; ++i)
                candidate += kLetters[pick(random)];
            // 0644 less the umask, the mode of any new file the program writes.
            m_fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (m_fd >= 0) {
                m_path = candidate;
                return;
            }
            if (errno != EEXIST)
                return;  // the folder is missing or not writable
        }
    }
    ~TempFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool created() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

    // Gives the file the mode of the file it replaces, makes it durable and
    // renames it over the target.
    bool commit()
    {
        struct stat old {};
        if (::stat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            (void)::fchmod(m_fd, old.st_mode & 07777);
        if (::fsync(m_fd) != 0 && errno != EINVAL)
            return false;
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 || ::rename(m_path.c_str(), m_target.c_str()) != 0)
            return false;
        m_path.clear();
        const int dir = ::open(folderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
        return true;
    }

private:
    std::string m_target;
    std::string m_path;
    int m_fd = -1;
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

    TempFile temp{fileName};
    if (!temp.created())
        return 0;
    {
        TiffPtr tif = openQuiet(temp.fd(), temp.path());
        if (!tif || !setTags(tif.get(), s, rgb, palette, compression, quality) ||
            !writeRows(tif.get(), s, expand, palette) || TIFFFlush(tif.get()) != 1)
            return 0;
    }
    return temp.commit() ? 1 : 0;
}

} // namespace kanso::tiff
