// SPDX-License-Identifier: MIT
#pragma once
// The six built-in resamplers. Each takes a 24-bit image and a target size
// and fills three output planes (red, green, blue; one byte per target
// pixel, row-major from the top).

#include "common/image/nkdib.h"
#include "ops/interpolate.h"
#include "ops/requests.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ops {


class TLmSResize {
public:
    // keptColour only matters to the methods that keep a transparent colour
    // (bilinear, bicubic, area average). progress takes percent.
    TLmSResize(std::optional<Rgb> keptColour, Progress progress, int targetHeight, int targetWidth);
    virtual ~TLmSResize() = default;

    // Reports 0, allocates zero-filled outputs and resamples image (any bit
    // depth). Throws std::invalid_argument for an empty source or a target
    // side below 1. After a stop the output planes are empty.
    void Run(const common::TNkDIB& image);

    const std::vector<std::uint8_t>& OutputRed() const { return m_outR; }
    const std::vector<std::uint8_t>& OutputGreen() const { return m_outG; }
    const std::vector<std::uint8_t>& OutputBlue() const { return m_outB; }
    // True when the run was stopped (the outputs are empty).
    bool Stopped() const { return m_outR.empty(); }

protected:
    // Fills the outputs from the source planes.
    virtual void Resample() {}
    // Fills the outputs straight from a 24-bit image; used instead of
    // Resample by methods that override UsesImage.
    virtual void ResampleImage(const common::TNkDIB& image, int targetWidth, int targetHeight);
    virtual bool UsesImage() const { return false; }

    void ClearOutput();
    // One output pixel of the area-average method, written to the outputs.
    void AreaPixel(int x, int y);
    // Writes output pixel o from weighted sums, t the weight of transparent
    // source pixels.
    void StoreWeighted(std::size_t o, double r, double g, double b, double t);

    // Reports percent; true when the callback asked to stop.
    bool ReportProgress(int percent);
    // Stop check and 50 + y * 50 div target height after output row y;
    // true (outputs cleared) when stopped.
    bool RowDone(int y);
    bool IsTransparent(std::size_t sourceIndex) const;

    int m_srcWidth = 0;
    int m_srcHeight = 0;
    int m_dstWidth;
    int m_dstHeight;
    std::vector<std::uint8_t> m_srcR, m_srcG, m_srcB;
    Progress m_progress;
    bool m_transparent;
    Rgb m_kept;
    std::vector<std::uint8_t> m_outR, m_outG, m_outB;
};

class TLmSResize_Nearest : public TLmSResize {
public:
    using TLmSResize::TLmSResize;

protected:
    void Resample() override;
};

class TLmSResize_Bilinear : public TLmSResize {
public:
    using TLmSResize::TLmSResize;

protected:
    void Resample() override;
};

class TLmSResize_BiCubic : public TLmSResize {
public:
    using TLmSResize::TLmSResize;

protected:
    void Resample() override;
};

class TLmSResize_AreaMean : public TLmSResize {
public:
    using TLmSResize::TLmSResize;

protected:
    void Resample() override;
};

// Mean of the bilinear surface over each output pixel's footprint.
class TLmSResize_IntegralBiliniar : public TLmSResize {
public:
    using TLmSResize::TLmSResize;

protected:
    void ResampleImage(const common::TNkDIB& image, int targetWidth, int targetHeight) override;
    bool UsesImage() const override { return true; }
};

// Separable natural cubic spline: rows first, then columns.
class TLmSResize_PSpline : public TLmSResize {
public:
    // interpolate, when given, is used instead of an own spline component.
    TLmSResize_PSpline(std::optional<Rgb> keptColour, Progress progress, int targetHeight, int targetWidth,
                       TInterpolate* interpolate = nullptr);

protected:
    void Resample() override;

private:
    TInterpolate m_ownInterpolate;
    TInterpolate* m_interpolate;
};

// The resampler of one of this library's own methods (not an engine
// method: std::invalid_argument), already run on image.
std::unique_ptr<TLmSResize> makeResize(ResampleMethod method, const common::TNkDIB& image,
                                       std::optional<Rgb> keptColour, Progress progress, int targetHeight,
                                       int targetWidth);

} // namespace ops
