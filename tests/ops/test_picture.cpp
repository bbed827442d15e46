// SPDX-License-Identifier: MIT
// Pictures with alpha: the entry alpha of indexed pictures, caption depths,
// compositing, PNGs that keep alpha, and resize and rotation of a picture
// with alpha.

#include "common/image/png_conversions.h"
#include "ops/picture.h"
#include "ops/resize_pipeline.h"

#include <gtest/gtest.h>

using ops::Picture;

namespace {

// A 4 x 2 indexed picture of four entries; alpha per pixel from the index
// unless told otherwise.
Picture indexedPicture(std::vector<std::uint8_t> alpha)
{
    Picture p;
    p.image = common::TNkDIB(4, 2, 8);
    std::vector<std::uint32_t> palette(256, 0);
    palette[0] = 0x0000FF;
    palette[1] = 0x00FF00;
    palette[2] = 0xFF0000;
    palette[3] = 0xFFFFFF;
    p.image.setPalette(palette);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            p.image.setPixel(x, y, std::uint32_t(x));
    p.alpha = std::move(alpha);
    return p;
}

Picture colourPicture(int w, int h, std::uint32_t colour, std::uint8_t a)
{
    Picture p;
    p.image = common::TNkDIB(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.image.setPixel(x, y, colour);
    p.alpha.assign(std::size_t(w) * std::size_t(h), a);
    return p;
}

} // namespace

TEST(Picture, EntryAlphaAndCaptionDepth)
{
    const Picture keyed = indexedPicture({0, 255, 128, 255, 0, 255, 128, 255});
    const auto entries = ops::EntryAlpha(keyed);
    ASSERT_TRUE(entries);
    EXPECT_EQ((*entries)[0], 0);
    EXPECT_EQ((*entries)[2], 128);
    EXPECT_EQ((*entries)[3], 255);
    EXPECT_EQ((*entries)[200], 255);
    EXPECT_EQ(ops::CaptionBitDepth(keyed), 8);

    // Two alphas for index 0: the palette cannot carry it.
    const Picture mixed = indexedPicture({0, 255, 128, 255, 9, 255, 128, 255});
    EXPECT_FALSE(ops::EntryAlpha(mixed));
    EXPECT_EQ(ops::CaptionBitDepth(mixed), 16);

    EXPECT_EQ(ops::CaptionBitDepth(colourPicture(2, 2, 0x123456, 10)), 32);
    Picture opaque = colourPicture(2, 2, 0x123456, 255);
    opaque.alpha.clear();
    EXPECT_EQ(ops::CaptionBitDepth(opaque), 24);
}

TEST(Picture, CompositeOverTheBackground)
{
    Picture p = colourPicture(3, 1, 0x0000FF, 0);  // red
    p.alpha = {0, 128, 255};
    const common::TNkDIB out = ops::CompositeOver(p, 0xFFFFFF);
    EXPECT_EQ(out.bitCount(), 24);
    EXPECT_EQ(out.colorAt(0, 0), 0xFFFFFFu);
    EXPECT_EQ(out.colorAt(1, 0), 0x7F7FFFu);  // half red over white, rounded
    EXPECT_EQ(out.colorAt(2, 0), 0x0000FFu);
}

TEST(Picture, PngKeepsAlphaAsTrnsOrAsAnAlphaPlane)
{
    const Picture keyed = indexedPicture({0, 255, 128, 255, 0, 255, 128, 255});
    auto png = ops::PictureToPng(keyed);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png->header().colorType, common::TPNGObject::kColorPalette);
    auto back = common::PngToRgba(*png);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->pixels, ops::PictureToRgba(keyed).pixels);

    const Picture mixed = indexedPicture({0, 255, 128, 255, 9, 255, 128, 255});
    png = ops::PictureToPng(mixed);
    ASSERT_TRUE(png.ok());
    back = common::PngToRgba(*png);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->pixels, ops::PictureToRgba(mixed).pixels);
    EXPECT_TRUE(png->hasAlpha());
}

TEST(ResizeDocumentPicture, AlphaFollowsEveryPath)
{
    Picture p = colourPicture(20, 10, 0x204080, 255);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y)
            p.alpha[std::size_t(y) * 20 + std::size_t(x)] = 0;  // left half clear

    ops::ResizeOptions o;
    o.resize = {ops::ResampleMethod::Bilinear, 10, 5, std::nullopt};
    auto halved = ops::ResizeDocumentPicture(p, o, nullptr);
    ASSERT_TRUE(halved && halved->hasAlpha());
    EXPECT_EQ(halved->alpha[0], 0);
    EXPECT_EQ(halved->alpha[9], 255);
    EXPECT_EQ(halved->image.colorAt(9, 0), 0x204080u);

    // A quarter turn at the same size moves alpha with the colours.
    o.resize = {ops::ResampleMethod::Bilinear, 20, 10, std::nullopt};
    o.rotate = true;
    o.angle = 90;
    auto turned = ops::ResizeDocumentPicture(p, o, nullptr);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->image.width(), 10);
    EXPECT_EQ(turned->alpha[0], 0);                      // the clear left half is on top now
    EXPECT_EQ(turned->alpha[std::size_t(19) * 10], 255);

    // A free turn of an opaque-colour picture with alpha: the uncovered
    // corners are clear, the middle keeps its colour.
    Picture solid = colourPicture(30, 30, 0x204080, 255);
    solid.alpha[0] = 254;  // some alpha, so the picture has it
    o.resize = {ops::ResampleMethod::Lanczos3Ex, 30, 30, std::nullopt};
    o.angle = 30;
    auto free = ops::ResizeDocumentPicture(solid, o, nullptr);
    ASSERT_TRUE(free && free->hasAlpha());
    const int w = free->image.width();
    const int h = free->image.height();
    EXPECT_EQ(free->alpha[0], 0);
    EXPECT_EQ(free->alpha[std::size_t(h - 1) * std::size_t(w) + std::size_t(w - 1)], 0);
    EXPECT_EQ(free->alpha[std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2)], 255);
    EXPECT_EQ(free->image.colorAt(w / 2, h / 2), 0x204080u);

    // Without alpha the image path is unchanged.
    Picture plain = colourPicture(20, 10, 0x204080, 255);
    plain.alpha.clear();
    o.rotate = false;
    o.resize = {ops::ResampleMethod::Bicubic, 7, 3, std::nullopt};
    auto same = ops::ResizeDocumentPicture(plain, o, nullptr);
    auto image = ops::ResizeDocumentImage(plain.image, o, nullptr);
    ASSERT_TRUE(same && image);
    EXPECT_FALSE(same->hasAlpha());
    EXPECT_TRUE(same->image == *image);
}
