#include "ops/tiff_out.h"

#include "ops/kanso_door.h"

#include <cstddef>

namespace ops {

engine::TiffPicture BuildTiffPicture(const common::TNkDIB& image)
{
    engine::TiffPicture out;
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

    out.palette.assign(std::size_t(1) << out.bits, 0);
    const auto& palette = image.palette();
    for (std::size_t i = 0; i < palette.size() && i < out.palette.size(); ++i)
        out.palette[i] = palette[i];

    // Pixel k sits at bit k * bits of the stream, counted from the most
    // significant bit of the first byte.
    const unsigned bits = unsigned(out.bits);
    out.pixels.assign((count * bits + 7) / 8, 0);
    std::size_t k = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, ++k) {
            const std::uint32_t index = image.pixel(x, y);
            if (bits == 8) {
                out.pixels[k] = std::uint8_t(index);
            } else {
                const std::size_t bit = k * bits;
                const unsigned shift = 8 - bits - unsigned(bit % 8);
                out.pixels[bit / 8] |= std::uint8_t(index << shift);
            }
        }
    return out;
}

engine::TiffPicture PrepareTiffPicture(const common::TNkDIB& image, TiffCompression compression)
{
    if (compression == TiffCompression::Jpeg && image.isIndexed())
        return BuildTiffPicture(image.toFullColor());
    return BuildTiffPicture(image);
}

bool TVxTiffOut::WriteTiff(const std::string& fileName, common::Prompts& prompts)
{
    const bool written = engine::writeTiff(PrepareTiffPicture(Image, Compression), Compression, Quality, fileName);
    if (!written)
        prompts.notify(kTiffCannotWrite);
    return written;
}

} // namespace ops
