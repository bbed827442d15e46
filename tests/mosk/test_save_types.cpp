// SPDX-License-Identifier: MIT
// Save types: the type an extension proposes and the extension a typed name
// keeps or gets.

#include "mosk/output/save_types.h"

#include <gtest/gtest.h>

using mosk::SaveType;

TEST(SaveTypesTest, ExtensionProposesTheType)
{
    // Extensions match in any case. jpc, pnm, ras and mis all select Jpeg2000, while an unknown or
    // empty extension falls back to NormalPng.
    const std::vector<std::pair<std::string, SaveType>> cases = {
        {".png", SaveType::NormalPng},  {".GIF", SaveType::NormalGif},  {".bmp", SaveType::NormalBmp},
        {".jpg", SaveType::Jpeg},       {".JPEG", SaveType::Jpeg},      {".tif", SaveType::Tiff},
        {".tiff", SaveType::Tiff},      {".jp2", SaveType::Jpeg2000},   {".jpc", SaveType::Jpeg2000},
        {".pnm", SaveType::Jpeg2000},   {".ras", SaveType::Jpeg2000},   {".mis", SaveType::Jpeg2000},
        {".qoi", SaveType::NormalPng},  {"", SaveType::NormalPng},
    };
    for (const auto& [extension, type] : cases)
        EXPECT_EQ(mosk::PreselectedSaveType(extension), type) << extension;
}

TEST(SaveTypesTest, TypedExtensionsStayOrGetTheTypesAppended)
{
    struct Case {
        SaveType type;
        std::string typed, written;
    };
    // A typed extension stays only if it belongs to that type, in any case; otherwise the type's
    // extension is appended. For Jpeg2000, .jpc is not kept, even though it selects Jpeg2000
    // above.
    const std::vector<Case> cases = {
        {SaveType::NormalPng, "/d/shot.bmp", "/d/shot.bmp.png"},
        {SaveType::NormalPng, "/d/shot.PNG", "/d/shot.PNG"},
        {SaveType::AlphaPng, "/d/shot", "/d/shot.png"},
        {SaveType::Jpeg, "/d/a.jpeg", "/d/a.jpeg"},
        {SaveType::Jpeg, "/d/a.JPG", "/d/a.JPG"},
        {SaveType::Jpeg, "/d/a.jpe", "/d/a.jpe.jpg"},
        {SaveType::Tiff, "/d/a.tiff", "/d/a.tiff"},
        {SaveType::Tiff, "/d/a.png", "/d/a.png.tif"},
        {SaveType::TransparentGif, "/d/a.Gif", "/d/a.Gif"},
        {SaveType::AlphaBmp, "/d/a", "/d/a.bmp"},
        {SaveType::Jpeg2000, "/d/a.jpc", "/d/a.jpc.jp2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mosk::ApplySaveExtension(c.type, c.typed), c.written) << c.typed;
    // Both the folder and the last extension are removed.
    EXPECT_EQ(mosk::StripFolderAndExtension("/d/e/shot.bmp"), "shot");
    using ops::TiffCompression;
    const TiffCompression items[] = {TiffCompression::None, TiffCompression::PackBits, TiffCompression::Lzw,
                                     TiffCompression::Jpeg, TiffCompression::Deflate};
    // Items 0 to 4 map in list order, and anything outside that range gives None.
    for (int item = 0; item < 5; ++item)
        EXPECT_EQ(mosk::TiffCompressionOfItem(item), items[item]);
    EXPECT_EQ(mosk::TiffCompressionOfItem(-1), TiffCompression::None);
    EXPECT_EQ(mosk::TiffCompressionOfItem(5), TiffCompression::None);
}
