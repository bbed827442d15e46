// SPDX-License-Identifier: MIT
#include "common/plugins/susie_loader.h"

#include "common/text/text.h"

#include "common/image/bmp_codec.h"
#include "common/platform/dynamic_library.h"
#include "common/platform/files.h"
#include "common/plugins/susie_interface.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" {

// The host never cancels a load.
static std::int32_t susieKeepGoing(std::int32_t, std::int32_t, std::intptr_t)
{
    // Returning 0 lets the plug-in go on; a non-zero value would make it stop with SUSIE_ABORTED.
    return 0;
}

// Releases the handles of a plug-in that exports no SusieFree, which are then taken to have been
// allocated with malloc.
static void susieFreeWithStd(void* handle)
{
    std::free(handle);
}

} // extern "C"

namespace common {

namespace {

// Plug-ins are asked for at most this many formats; a broken one that
// answers every number must not keep the loader busy.
constexpr std::int32_t kMaxFormats = 256;

// Every loader error text starts with "spi: ", so the messages from all plug-ins read alike.
Error fail(ErrorCode code, const std::string& text)
{
    return makeError(code, "spi: " + text);
}

// Compares the extension without regard to case; the argument must already be lower case and
// include its dot, as in ".spi".
bool hasExtension(const fs::path& path, const char* lowerExtension)
{
    return asciiLower(path.extension().string()) == lowerExtension;
}

// One GetPluginInfo entry, empty when there is none. The buffer is cut
// short and terminated here whatever the plug-in returns.
std::string infoText(SusieGetPluginInfoFn getInfo, std::int32_t number)
{
    std::array<char, 1024> buffer{};
    // A zero or negative return means there is no such entry. The zeroed buffer also terminates
    // any text shorter than the whole buffer.
    if (getInfo(number, buffer.data(), std::int32_t(buffer.size())) <= 0)
        return {};
    // A plug-in that fills all 1024 bytes without a terminator has its last byte overwritten, so
    // at most 1023 characters are kept.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

bool isCatchAll(std::string pattern)
{
    // Surrounding white space is trimmed first, so " *.* " counts as a catch-all just as "*.*"
    // does, while "*.bmp" does not.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    pattern.erase(pattern.begin(), std::find_if(pattern.begin(), pattern.end(), notSpace));
    pattern.erase(std::find_if(pattern.rbegin(), pattern.rend(), notSpace).base(), pattern.end());
    return pattern == "*" || pattern == "*.*";
}

// The ';'-joined pattern without its catch-all parts; empty when nothing is left.
std::string withoutCatchAll(const std::string& pattern)
{
    std::string kept;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = pattern.find(';', start);
        // With no further ';' the part runs to the end, because substr with npos takes the rest.
        // Example: "*.qoi;*.*;;*.pic" splits into "*.qoi", "*.*", "" and "*.pic" and keeps
        // "*.qoi;*.pic". Kept parts are not trimmed.
        const std::string part = pattern.substr(start, end == std::string::npos ? end : end - start);
        if (!part.empty() && !isCatchAll(part))
            kept += (kept.empty() ? "" : ";") + part;
        if (end == std::string::npos)
            return kept;
        start = end + 1;
    }
}

// Text for a plug-in return code, shown in the decode error next to the number itself.
std::string codeMeaning(std::int32_t code)
{
    switch (code) {
    case SUSIE_NOT_IMPLEMENTED: return "function not implemented";
    case SUSIE_ABORTED: return "stopped";
    case SUSIE_UNKNOWN_FORMAT: return "unknown format";
    case SUSIE_BROKEN_DATA: return "data broken";
    case SUSIE_NO_MEMORY: return "cannot allocate memory";
    case SUSIE_MEMORY_ERROR: return "memory error";
    case SUSIE_READ_ERROR: return "file read error";
    case SUSIE_INTERNAL_ERROR: return "internal error";
    default: return "unknown error";
    }
}

ErrorCode codeKind(std::int32_t code)
{
    // A missing function or an unknown format is Unsupported and a memory failure is TooLarge.
    // Anything unlisted, such as an internal error, is BadFormat.
    switch (code) {
    case SUSIE_NOT_IMPLEMENTED:
    case SUSIE_UNKNOWN_FORMAT: return ErrorCode::Unsupported;
    case SUSIE_ABORTED: return ErrorCode::Aborted;
    case SUSIE_NO_MEMORY:
    case SUSIE_MEMORY_ERROR: return ErrorCode::TooLarge;
    case SUSIE_READ_ERROR: return ErrorCode::IoError;
    default: return ErrorCode::BadFormat;
    }
}

// Reads byte by byte in little-endian order, so the DIB header is read the same way at any
// alignment and on any host byte order.
std::uint32_t le16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

std::uint32_t le32(const std::uint8_t* p)
{
    return le16(p) | le16(p + 2) << 16;
}

// A handle from a plug-in, released with the plug-in's own free.
struct HandleFree {
    SusieFreeFn release = nullptr;
    // Calls the plug-in's SusieFree or susieFreeWithStd. unique_ptr calls it only for a non-null
    // handle.
    void operator()(void* handle) const { release(handle); }
};
using Handle = std::unique_ptr<void, HandleFree>;

// Turns the plug-in's BITMAPINFO and pixel handles into a packed DIB and
// reads it. The handles carry no sizes: the header says how large both are
// and the plug-in vouches for it, so every size is checked against the
// image limits before a byte is copied.
// The fourth byte of each pixel of a plain 32-bit picture as alpha, rows top
// first; empty when the byte is 0 in every pixel or 255 in every pixel (not
// used) or the picture is of another kind.
std::vector<std::uint8_t> fourthByteAlpha(const std::uint8_t* bits, std::int64_t width, std::int64_t signedHeight)
{
    const std::int64_t height = signedHeight < 0 ? -signedHeight : signedHeight;
    // Plain 32-bit rows need no padding, because 4 bytes a pixel is already a multiple of four.
    const std::size_t rowBytes = std::size_t(width) * 4;
    std::vector<std::uint8_t> alpha(std::size_t(width) * std::size_t(height));
    bool anyClear = false;
    bool anySeen = false;
    bool anyOpaque = false;
    for (std::int64_t y = 0; y < height; ++y) {
        // A positive height stores rows bottom first, so output row y comes from stored row
        // height-1-y. For a height of 3, row 0 reads stored row 2.
        const std::int64_t fileRow = signedHeight > 0 ? height - 1 - y : y;
        const std::uint8_t* row = bits + std::size_t(fileRow) * rowBytes;
        std::uint8_t* out = alpha.data() + std::size_t(y) * std::size_t(width);
        for (std::int64_t x = 0; x < width; ++x) {
            const std::uint8_t a = row[4 * x + 3];
            out[x] = a;
            anyClear |= a == 0;
            anyOpaque |= a == 255;
            anySeen |= a != 0 && a != 255;
        }
    }
    // The alpha is kept when some value lies strictly between 0 and 255, or when both 0 and 255
    // appear. A byte that is 0 everywhere or 255 everywhere is taken as unused.
    if (!anySeen && !(anyClear && anyOpaque))
        return {};
    return alpha;
}

Result<TNkDIB> pictureFromHandles(const void* infoHandle, const void* bitsHandle, const std::string& unit,
                                  std::vector<std::uint8_t>* alpha)
{
    const auto* header = static_cast<const std::uint8_t*>(infoHandle);
    const std::uint32_t headerSize = le32(header);
    // The header size names the DIB header variant. Only these five sizes are accepted, and each
    // begins with the 40-byte fields read below.
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return fail(ErrorCode::BadFormat, unit + "picture header of " + std::to_string(headerSize) + " bytes");
    // Width and height are signed 32-bit fields. They are widened to 64 bits so that negating the
    // height and multiplying width by height cannot overflow.
    const std::int64_t width = std::int32_t(le32(header + 4));
    const std::int64_t signedHeight = std::int32_t(le32(header + 8));
    const std::int64_t height = signedHeight < 0 ? -signedHeight : signedHeight;
    const int bitCount = int(le16(header + 14));
    const std::uint32_t compression = le32(header + 16);
    const std::uint32_t colorsUsed = le32(header + 32);

    // A negative height means rows top first and is allowed. A zero side or a negative width is
    // not.
    if (width <= 0 || height == 0)
        return fail(ErrorCode::BadFormat, unit + "picture of " + std::to_string(width) + " x "
                                              + std::to_string(signedHeight) + " pixels");
    // These limits are checked before any size is computed from them, so the row and copy sizes
    // below stay bounded.
    if (width > TNkDIB::kMaxSide || height > TNkDIB::kMaxSide || width * height > TNkDIB::kMaxPixels)
        return fail(ErrorCode::TooLarge, unit + "picture of " + std::to_string(width) + " x "
                                             + std::to_string(height) + " pixels is too large");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return fail(ErrorCode::Unsupported, unit + "picture of " + std::to_string(bitCount) + " bits per pixel");
    // Bit masks (compression 3) are accepted only for 16 and 32 bits; any other non-zero
    // compression is refused.
    const bool masks = compression == 3 && (bitCount == 16 || bitCount == 32);
    if (compression != 0 && !masks)
        return fail(ErrorCode::Unsupported, unit + "picture compression " + std::to_string(compression));

    // Colour table entries: optional above 8 bits, and then only skipped.
    std::uint64_t colours = colorsUsed;
    // A paletted picture has at most 2^bitCount entries, and all of them when colorsUsed is 0.
    // Deeper pictures allow up to 256 entries, so 24 bits with colorsUsed 0 copies no table.
    const std::uint64_t maxColours = bitCount <= 8 ? std::uint64_t(1) << bitCount : 256;
    if (bitCount <= 8 && colours == 0)
        colours = maxColours;
    if (colours > maxColours)
        return fail(ErrorCode::BadFormat, unit + "colour table of " + std::to_string(colorsUsed) + " entries");

    // A 40-byte header with bit masks is followed by three 4-byte masks that its size does not
    // count. Example: 8 bits, a 40-byte header and colorsUsed 0 give 40 + 256 * 4 = 1064 bytes.
    const std::size_t infoSize = headerSize + (masks && headerSize == 40 ? 12 : 0) + std::size_t(colours) * 4;
    // The pixel size comes from width, depth and row count alone, because the handle carries no
    // size; the plug-in must have allocated at least this much.
    const std::size_t bitsSize = TNkDIB::rowBytesFor(int(width), bitCount) * std::size_t(height);
    // Header, colour table and pixels are laid out one after another as a packed DIB, which
    // readDib then parses.
    std::vector<std::uint8_t> packed(infoSize + bitsSize);
    std::memcpy(packed.data(), infoHandle, infoSize);
    std::memcpy(packed.data() + infoSize, bitsHandle, bitsSize);
    Result<TNkDIB> image = readDib(packed);
    if (!image)
        return makeError(image.error().code, "spi: " + unit + image.error().message);
    // Alpha is taken only from plain 32-bit pixels. For any other kind it stays as loadPicture
    // cleared it.
    if (alpha != nullptr && bitCount == 32 && compression == 0)
        *alpha = fourthByteAlpha(static_cast<const std::uint8_t*>(bitsHandle), width, signedHeight);
    return image;
}

} // namespace

struct SusieLoader::Plugin {
    DynamicLibrary library;
    fs::path path;         // absolute, for spotting a second load
    std::string fileName;  // "qoi.spi"
    SusieIsSupportedFn isSupported = nullptr;
    SusieGetPictureFn getPicture = nullptr;
    SusieGetPictureFn getPreview = nullptr;
    SusieFreeFn release = nullptr;
    // Pairs of pattern and type name from GetPluginInfo entries 2k+2 and 2k+3.
    std::vector<SusieFormat> formats;

    static Result<std::unique_ptr<Plugin>> load(const fs::path& path);
    Result<TNkDIB> decode(const std::string& file, bool preview, std::vector<std::uint8_t>* alpha) const;
};

Result<std::unique_ptr<SusieLoader::Plugin>> SusieLoader::Plugin::load(const fs::path& path)
{
    const std::string fileName = path.filename().string();
    Result<DynamicLibrary> library = DynamicLibrary::open(path.string());
    if (!library)
        return fail(library.error().code, fileName + ": " + library.error().message);

    auto plugin = std::make_unique<Plugin>();
    const auto getInfo = library->function<SusieGetPluginInfoFn>("GetPluginInfo");
    plugin->isSupported = library->function<SusieIsSupportedFn>("IsSupported");
    plugin->getPicture = library->function<SusieGetPictureFn>("GetPicture");
    plugin->getPreview = library->function<SusieGetPictureFn>("GetPreview");
    plugin->release = library->function<SusieFreeFn>("SusieFree");
    if (!plugin->release)
        plugin->release = &susieFreeWithStd;
    // GetPluginInfo, IsSupported and GetPicture are required. The error names every one that is
    // missing, e.g. "no IsSupported, GetPicture".
    if (!getInfo || !plugin->isSupported || !plugin->getPicture) {
        std::string missing;
        for (const auto& [name, found] : {std::pair{"GetPluginInfo", getInfo != nullptr},
                                          std::pair{"IsSupported", plugin->isSupported != nullptr},
                                          std::pair{"GetPicture", plugin->getPicture != nullptr}}) {
            if (!found)
                missing += std::string(missing.empty() ? "" : ", ") + name;
        }
        return fail(ErrorCode::Unsupported, fileName + ": not a plug-in (no " + missing + ")");
    }
    const std::string version = infoText(getInfo, 0);
    // Entry 0 must match the import version exactly; any other text, including the empty one from
    // a failed call, rejects the file.
    if (version != SUSIE_API_IMPORT)
        return fail(ErrorCode::Unsupported, fileName + ": not an import plug-in (\"" + version + "\")");

    // Entries come in pairs starting at 2: entries 2 and 3 for the first format, 4 and 5 for the
    // second. The first empty pattern ends the list, and kMaxFormats stops it at entry 513.
    for (std::int32_t k = 0; k < kMaxFormats; ++k) {
        std::string pattern = infoText(getInfo, 2 * k + 2);
        if (pattern.empty())
            break;
        plugin->formats.push_back({std::move(pattern), infoText(getInfo, 2 * k + 3)});
    }
    plugin->library = std::move(*library);
    plugin->path = path;
    plugin->fileName = fileName;
    return plugin;
}

Result<TNkDIB> SusieLoader::Plugin::decode(const std::string& file, bool preview,
                                            std::vector<std::uint8_t>* alpha) const
{
    void* info = nullptr;
    void* bits = nullptr;
    std::int32_t code = SUSIE_NOT_IMPLEMENTED;
    // A preview is tried first when one is asked for and exported. If it fails, any handles it
    // returned are freed and the full picture is decoded instead.
    if (preview && getPreview) {
        // Input is given by file name with data offset 0, and the callback never asks to stop.
        code = getPreview(file.c_str(), 0, SUSIE_INPUT_FILE, &info, &bits, &susieKeepGoing, 0);
        if (code != SUSIE_OK) {
            // These handles exist only to be freed at the end of this block. exchange leaves info
            // and bits null for the GetPicture call.
            Handle dropInfo(std::exchange(info, nullptr), {release});
            Handle dropBits(std::exchange(bits, nullptr), {release});
        }
    }
    if (code != SUSIE_OK)
        code = getPicture(file.c_str(), 0, SUSIE_INPUT_FILE, &info, &bits, &susieKeepGoing, 0);
    // From here on, both handles are freed with the plug-in's own function on every return, the
    // error returns included.
    const Handle infoHandle(info, {release});
    const Handle bitsHandle(bits, {release});

    const std::string unit = fileName + ": ";
    if (code != SUSIE_OK)
        return fail(codeKind(code), unit + codeMeaning(code) + " (" + std::to_string(code) + ")");
    // A plug-in that reports success but leaves a handle null gives a format error rather than a
    // null read.
    if (!info || !bits)
        return fail(ErrorCode::BadFormat, unit + "no picture returned");
    return pictureFromHandles(info, bits, unit, alpha);
}

SusieLoader::SusieLoader(bool refuseCatchAll) : m_refuseCatchAll(refuseCatchAll) {}

SusieLoader::~SusieLoader() = default;

int SusieLoader::pluginCount() const
{
    return int(m_plugins.size());
}

int SusieLoader::loadFolder(const std::string& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    // An enumeration error ends the scan quietly and keeps what was found so far. Only regular
    // files with a .spi extension, in any case, are taken.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && hasExtension(it->path(), ".spi"))
            files.push_back(fs::absolute(it->path(), ignored));
    }
    // Sorting by file name makes the load order, and so which plug-in loadPicture asks first,
    // independent of directory order.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });

    int added = 0;
    for (const fs::path& file : files) {
        // fs::equivalent also spots the same file reached through another path or link. A
        // comparison that fails counts as different.
        const auto same = [&](const std::unique_ptr<Plugin>& p) {
            std::error_code ignored;
            return fs::equivalent(p->path, file, ignored);
        };
        if (std::any_of(m_plugins.begin(), m_plugins.end(), same)) {
            m_skipped.push_back("spi: " + file.filename().string() + ": already loaded");
            continue;
        }
        Result<std::unique_ptr<Plugin>> plugin = Plugin::load(file);
        // A file that cannot be loaded is recorded in m_skipped with its message, and the rest
        // still load.
        if (!plugin) {
            m_skipped.push_back(plugin.error().message);
            continue;
        }
        for (const SusieFormat& format : (*plugin)->formats) {
            SusieFormat registered = format;
            // With m_refuseCatchAll, "*" and "*.*" parts are dropped from the registered pattern,
            // and a format left with no pattern is not registered. The plug-in itself is still
            // loaded and is still asked in loadPicture.
            if (m_refuseCatchAll)
                registered.pattern = withoutCatchAll(format.pattern);
            if (!registered.pattern.empty())
                m_formats.push_back(std::move(registered));
        }
        m_plugins.push_back(std::move(*plugin));
        ++added;
    }
    return added;
}

std::string SusieLoader::dialogFilterEntries() const
{
    std::string entries;
    for (const SusieFormat& format : m_formats)
        entries += "|" + format.typeName + "(" + format.pattern + ")|" + format.pattern;
    return entries;
}

Result<TNkDIB> SusieLoader::loadPicture(const std::string& path, std::vector<std::uint8_t>* alpha) const
{
    // Cleared first so that a caller never sees the alpha of an earlier picture, also when this
    // load fails.
    if (alpha != nullptr)
        alpha->clear();
    const fs::path file(path);
    // .bmp files are read by the host itself and never reach a plug-in.
    if (hasExtension(file, ".bmp"))
        return readBmpFile(path);

    const std::string name = file.filename().string();
    // Only regular files: reading a FIFO or a device could block for ever.
    // The type is checked on the open file, not by name beforehand.
    std::array<char, SUSIE_HEAD_SIZE> head{};  // zero-padded for short files
    // O_NONBLOCK keeps the open itself from blocking on a FIFO before fstat can reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(ErrorCode::IoError, "cannot open " + path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(ErrorCode::IoError, "cannot open " + path);
    }
    std::size_t got = 0;
    // Reads until SUSIE_HEAD_SIZE bytes are in or the file ends. A short file leaves the rest
    // zero, as IsSupported expects.
    while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return fail(ErrorCode::IoError, "cannot read " + path);
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);

    // Plug-ins are asked in load order, and the first one that accepts the file decodes it. A
    // failed decode is returned as it is, without trying the next plug-in.
    for (const std::unique_ptr<Plugin>& plugin : m_plugins) {
        if (plugin->isSupported(path.c_str(), head.data()) != 0)
            return plugin->decode(path, m_previewMode, alpha);
    }
    return fail(ErrorCode::Unsupported, "no plug-in reads " + name);
}

} // namespace common
