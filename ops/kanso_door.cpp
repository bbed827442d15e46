// SPDX-License-Identifier: MIT
#include "ops/kanso_door.h"

#include "ops/kanso_records.h"

#include <algorithm>
#include <iterator>

namespace ops::engine {

namespace {

// ---------------------------------------------------------------- progress

// The engine's callback takes no context; it reports from the calling
// thread, so each call's own progress is found through this thread's slot,
// set for the length of the call (and restored after, should a progress
// function itself call the engine).
thread_local const Progress* t_progress = nullptr;

// Returns -1 (stop) only when a non-empty progress is set for this thread and it returns true;
// otherwise 0, so a call without progress runs to its end.
std::int32_t reportToCurrentCall(std::int32_t value)
{
    const Progress* progress = t_progress;
    return progress != nullptr && *progress && (*progress)(value) ? -1 : 0;
}

// Installs a progress in the thread slot for one engine call and puts the previous one back on
// destruction, including on early returns; copying is deleted so only one restore happens.
class ProgressScope {
public:
    explicit ProgressScope(const Progress& progress) : m_saved(t_progress) { t_progress = &progress; }
    ~ProgressScope() { t_progress = m_saved; }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    const Progress* m_saved;
};

// ---------------------------------------------------------------- codes

// Preset colours are 0x00RRGGBB in the option record.
std::int32_t presetValue(Rgb c)
{
    return std::int32_t(std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue);
}

std::int32_t ditherCode(Dither d)
{
    switch (d) {
    case Dither::None: return 0;
    case Dither::Riemersma: return 1;
    case Dither::FloydSteinberg: return 2;
    case Dither::JarvisJudiceNinke: return 3;
    case Dither::Ordered: return 4;
    }
    return 0;
}

std::int32_t cornerCode(std::optional<Corner> corner)
{
    if (!corner)
        return -1;
    switch (*corner) {
    case Corner::LeftTop: return 0;
    case Corner::LeftBottom: return 1;
    case Corner::RightTop: return 2;
    case Corner::RightBottom: return 3;
    }
    return -1;
}

} // namespace

// Translates a QuantizeRequest into the engine's option record: at most 256 presets are taken and
// the rest are dropped; WeightWB is fixed at 10; InLevel counts from 5 input bits, so 8 bits gives
// 3.
KansoQuantOptions quantOptionRecord(const QuantizeRequest& r)
{
    KansoQuantOptions o{};
    o.PaletteSize = r.colours;
    const std::size_t presets = std::min<std::size_t>(r.presets.size(), 256);
    for (std::size_t i = 0; i < presets; ++i)
        o.PresetColors[i] = presetValue(r.presets[i]);
    o.PresetCount = std::int32_t(presets);
    o.DitherMode = ditherCode(r.dither);
    o.DitherLevel = r.ditherLevel;
    o.WeightWB = 10;
    o.WeightYB = r.blueYellow;
    o.WeightCR = r.redCyan;
    o.WeightGM = r.greenMagenta;
    o.OutLevel = std::int32_t(r.outputLevels);  // Web = 0 .. Rgb888 = 8, as the record counts them
    o.InLevel = r.inputBits - 5;
    o.TransparentCorner = cornerCode(r.transparentCorner);
    return o;
}

namespace {

// The engine only checks that a Lanczos table is there by its first entry,
// L(0) L(0) in 2.14 fixed point, and works out its kernels itself.
const std::int32_t kLanczosTableMark[1] = {16384};

// Only the four Lanczos variants map to engine resampling codes; -1 makes resample return false
// without calling the engine.
std::int32_t resampleCode(ResampleMethod method)
{
    switch (method) {
    case ResampleMethod::Lanczos3Ex: return 6;
    case ResampleMethod::Lanczos3Ex2: return 9;
    case ResampleMethod::Lanczos8: return 7;
    case ResampleMethod::Lanczos16: return 8;
    default: return -1;
    }
}

// Rotation codes are 256 plus a kernel number; any method not listed falls back to kernel 6.
std::int32_t rotateCode(ResampleMethod method)
{
    switch (method) {
    case ResampleMethod::Nearest: return 256 + 0;
    case ResampleMethod::Bilinear: return 256 + 1;
    case ResampleMethod::Bicubic: return 256 + 2;
    case ResampleMethod::Lanczos3Ex2: return 256 + 9;
    default: return 256 + 6;
    }
}

// The kept colour is 0x00RRGGBB for the resampler.
std::int32_t keptValue(std::optional<Rgb> kept)
{
    return kept ? presetValue(*kept) : 0;
}

std::int32_t tiffCode(TiffCompression compression)
{
    switch (compression) {
    case TiffCompression::None: return 1;
    case TiffCompression::PackBits: return 32773;
    case TiffCompression::Lzw: return 5;
    case TiffCompression::Jpeg: return 7;
    case TiffCompression::Deflate: return 8;
    }
    return 1;
}

} // namespace

// The final byte is forced to zero so that a full buffer still yields a terminated string.
EngineInfo engineInfo()
{
    char name[256] = {};
    char version[256] = {};
    yakinikukarubidon(name, sizeof name, version, sizeof version);
    name[sizeof name - 1] = '\0';
    version[sizeof version - 1] = '\0';
    return EngineInfo{name, version};
}

bool quantize(int width, int height, std::span<const std::uint32_t> pixels, const QuantizeRequest& request,
              const Progress& progress, QuantOutput& out)
{
    const KansoQuantOptions options = quantOptionRecord(request);
    // Indices are sized to the pixel count before the call because the engine writes into
    // caller-owned memory.
    out.indices.assign(pixels.size(), 0);
    std::int32_t palette[256] = {};
    std::int32_t count = 0;
    // The scope must exist before the engine runs so its callbacks reach this call's progress.
    const ProgressScope scope(progress);
    // Colour values go in as the image holds them (0x00BBGGRR); only the
    // sign of the integer type differs.
    if (gyudon(width, height, reinterpret_cast<const std::int32_t*>(pixels.data()), out.indices.data(), palette,
               &count, &options, &reportToCurrentCall, 0) == 0)
        return false;
    out.count = count;
    // Copies all 256 entries whatever count says; unused ones keep the zero they started with.
    for (int i = 0; i < 256; ++i)
        out.palette[std::size_t(i)] = std::uint32_t(palette[i]);
    return true;
}

bool quantizeRgba(int width, int height, std::span<const std::uint32_t> pixels, const QuantizeRequest& request,
                  const Progress& progress, QuantOutput& out)
{
    const KansoQuantOptions options = quantOptionRecord(request);
    out.indices.assign(pixels.size(), 0);
    std::uint32_t palette[256] = {};
    std::int32_t count = 0;
    const ProgressScope scope(progress);
    if (gyudon_rgba(width, height, pixels.data(), out.indices.data(), palette, &count, &options,
                    &reportToCurrentCall, 0) == 0)
        return false;
    out.count = count;
    std::copy(std::begin(palette), std::end(palette), out.palette.begin());
    return true;
}

bool resample(const PlaneRefs& src, const MutablePlaneRefs& dst, ResampleMethod method,
              std::optional<Rgb> keptColour, const Progress& progress)
{
    const std::int32_t code = resampleCode(method);
    if (code < 0)
        return false;
    // Lanczos8 (code 7) and Lanczos16 (code 8) get a parameter record with 8 or 16 respectively;
    // the other codes receive just the table mark.
    const KansoLanczosParams lanczos{code == 7 ? 8 : 16, 10, kLanczosTableMark};
    const void* params = code == 7 || code == 8 ? static_cast<const void*>(&lanczos) : kLanczosTableMark;
    const ProgressScope scope(progress);
    // The -1 / 0 argument flags whether keptValue is meaningful; with no kept colour it is 0 and
    // ignored.
    return torikaradon(src.red, src.green, src.blue, src.width, src.height, dst.red, dst.green, dst.blue, dst.width,
                       dst.height, keptColour ? -1 : 0, keptValue(keptColour), &reportToCurrentCall, code,
                       params) != 0;
}

bool rotate(const PlaneRefs& src, int targetWidth, int targetHeight, const MutablePlaneRefs& canvas, double angle,
            ResampleMethod method, std::optional<Rgb> keptColour, const Progress& progress)
{
    // The canvas size travels in the parameter record, while targetWidth and targetHeight take the
    // destination size slots of the call.
    const KansoRotateParams params{kLanczosTableMark, canvas.width, canvas.height, 0, angle};
    const ProgressScope scope(progress);
    return torikaradon(src.red, src.green, src.blue, src.width, src.height, canvas.red, canvas.green, canvas.blue,
                       targetWidth, targetHeight, keptColour ? -1 : 0, keptValue(keptColour), &reportToCurrentCall,
                       rotateCode(method), &params) != 0;
}

// Builds the writer's input: 24-bit images become R, G, B bytes per pixel from the 0x00BBGGRR
// value; other depths keep indices with a palette of 2^bits entries.
TiffPicture tiffPictureOf(const common::TNkDIB& image)
{
    TiffPicture out;
    out.bits = image.bitCount();
    const int w = image.width();
    const int h = image.height();
    out.width = w;
    out.height = h;
    const std::size_t count = std::size_t(w) * std::size_t(h);
    if (out.bits == 24) {
        out.pixels.resize(count * 3);
        std::uint8_t* p = out.pixels.data();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t c = image.colorAt(x, y);  // 0x00BBGGRR
                *p++ = std::uint8_t(c);
                *p++ = std::uint8_t(c >> 8);
                *p++ = std::uint8_t(c >> 16);
            }
        return out;
    }

    // E.g. 4 bits gives 16 palette entries; image entries beyond that are dropped, and missing
    // ones stay 0.
    out.palette.assign(std::size_t(1) << out.bits, 0);
    const auto& palette = image.palette();
    for (std::size_t i = 0; i < palette.size() && i < out.palette.size(); ++i)
        out.palette[i] = palette[i];

    // Pixel k sits at bit k * bits of the stream, counted from the most
    // significant bit of the first byte.
    const unsigned bits = unsigned(out.bits);
    // Rows are not padded, so the whole picture is one bit stream rounded up to bytes; e.g. 3 x 3
    // at 1 bit is 9 bits, so 2 bytes.
    out.pixels.assign((count * bits + 7) / 8, 0);
    std::size_t k = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, ++k) {
            const std::uint32_t index = image.pixel(x, y);
            if (bits == 8) {
                out.pixels[k] = std::uint8_t(index);
            } else {
                const std::size_t bit = k * bits;
                // E.g. at 4 bits, pixel 0 shifts by 4 into the high nibble and pixel 1 by 0 into
                // the low one; at 1 bit, pixel 9 lands in byte 1 with shift 6.
                const unsigned shift = 8 - bits - unsigned(bit % 8);
                out.pixels[bit / 8] |= std::uint8_t(index << shift);
            }
        }
    return out;
}

bool writeTiff(const common::TNkDIB& image, TiffCompression compression, int quality, const std::string& fileName)
{
    const TiffPicture picture = tiffPictureOf(image);
    std::vector<std::int32_t> palette(picture.palette.begin(), picture.palette.end());
    // A 24-bit picture has an empty palette, passed as a null pointer with count -1.
    return kakiagedon(picture.pixels.data(), picture.width, picture.height, palette.empty() ? nullptr : palette.data(),
                      palette.empty() ? -1 : std::int32_t(palette.size()), picture.bits, tiffCode(compression),
                      quality, fileName.c_str(), 0) != 0;
}

} // namespace ops::engine
