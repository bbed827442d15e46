// SPDX-License-Identifier: MIT
#pragma once
// Gray-scale conversion: eight methods that map a pixel's red, green and
// blue to one gray level, applied a row at a time to an image or an RGBA
// picture, and the per-pixel arrays and bitmap codec of the original design.

#include "common/image/nkdib.h"
#include "common/image/rgba_image.h"
#include "common/result.h"
#include "ops/requests.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ops {


// Input values are 0x00RRGGBB (bits 24..31 ignored); outputs are 0..255.
// The input array is shared with the caller, not copied.
class TGrayScale {
public:
    explicit TGrayScale(const std::vector<std::int32_t>& input) : m_input(input) {}
    virtual ~TGrayScale() = default;
    // Sizes the output to the input and fills it.
    virtual void Convert() = 0;
    const std::vector<std::int32_t>& GetResult() const { return m_output; }

protected:
    template <class F>
    void convertEach(F gray);
    const std::vector<std::int32_t>& m_input;
    std::vector<std::int32_t> m_output;
};

// (max + min) div 2
class TGrayScale_middlevalue : public TGrayScale {
public:
    using TGrayScale::TGrayScale;
    void Convert() override;
};

// nearest(0.298912 R + 0.586611 G + 0.114478 B), at most 255
class TGrayScale_NTSC : public TGrayScale {
public:
    using TGrayScale::TGrayScale;
    void Convert() override;
};

// nearest(255 (0.222015 r^g + 0.706655 g^g + 0.07133 b^g)^(1/g)), r = R/255 ...
class TGrayScale_HDTV : public TGrayScale {
public:
    TGrayScale_HDTV(const std::vector<std::int32_t>& input, long double gamma) : TGrayScale(input), m_gamma(gamma) {}
    void Convert() override;

private:
    long double m_gamma;
};

// (R + G + B) div 3
class TGrayScale_simple : public TGrayScale {
public:
    using TGrayScale::TGrayScale;
    void Convert() override;
};

class TGrayScale_RChannel : public TGrayScale {
public:
    using TGrayScale::TGrayScale;
    void Convert() override;
};

class TGrayScale_GChannel : public TGrayScale {
public:
    using TGrayScale::TGrayScale;
    void Convert() override;
};

class TGrayScale_BChannel : public TGrayScale {
public:
    using TGrayScale::TGrayScale;
    void Convert() override;
};

// The middle one of R, G, B.
class TGrayScale_median : public TGrayScale {
public:
    using TGrayScale::TGrayScale;
    void Convert() override;
};

// The method object of a method.
std::unique_ptr<TGrayScale> makeGrayScale(GrayMethod method, const std::vector<std::int32_t>& input,
                                          long double gamma);

// Converts between an image and an array of per-pixel values by way of a
// bitmap file held in memory. Four bytes a pixel: grayScaleImage does not
// go this way, but gives the same levels as the round trip through it.
class TGraphArray {
public:
    std::vector<std::int32_t> palette = std::vector<std::int32_t>(256, 0);  // 0x00RRGGBB
    std::int32_t paletteCount = 0;
    std::int32_t bitCount = 0;
    std::vector<std::int32_t> pixels;  // row-major, top row first
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Remembers the source bitmap file.
    void SetImage(std::vector<std::uint8_t> bitmapFile) { m_source = std::move(bitmapFile); }
    // Decodes an uncompressed 1, 4, 8 or 24-bit bitmap with a 40-byte header
    // into pixels as 0x00RRGGBB; 1 on success, 0 without a source or with
    // another header size.
    int ReadBitmap();
    // Builds the result bitmap file from palette, size and pixels: 8 bits
    // per pixel with more than 16 palette entries, else 4.
    void WriteBitmap();
    std::vector<std::uint8_t> takeResult() { return std::move(m_result); }

private:
    std::vector<std::uint8_t> m_source;
    std::vector<std::uint8_t> m_result;
};

// The gray levels of a source's rows, one byte a pixel, without a copy of
// the source: an indexed image's levels are worked out once per palette
// entry (an index beyond the palette is black). The source must outlive the
// converter and stay unchanged while it is used.
class GrayConverter {
public:
    GrayConverter(const common::TNkDIB& source, const GrayRequest& options);
    // The picture's colours; alpha plays no part.
    GrayConverter(const common::RgbaImage& source, const GrayRequest& options);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // Writes the levels of row y (0 = top) to out[0 .. width() - 1].
    void convertRow(int y, std::uint8_t* out) const;

private:
    void prepare(const GrayRequest& options);

    const common::TNkDIB* m_image = nullptr;
    const common::RgbaImage* m_rgba = nullptr;
    int m_width = 0;
    int m_height = 0;
    GrayMethod m_method = GrayMethod::Ntsc;
    long double m_gamma = 2.2L;
    std::array<long double, 256> m_power{};   // (c / 255)^gamma, for the ITU method
    std::array<std::uint8_t, 256> m_levels{};  // level of each index of an indexed image
};

// The 256-entry gray ramp: entry i is the colour (i, i, i).
std::vector<std::uint32_t> grayRamp();

// The whole conversion: an 8-bit image with the 256-step gray ramp.
common::Result<common::TNkDIB> grayScaleImage(const common::TNkDIB& source, const GrayRequest& options);

} // namespace ops
