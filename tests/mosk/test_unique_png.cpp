// SPDX-License-Identifier: MIT
// The one-button PNG save's names and settings: free names in order,
// concurrent saves of one stem, the one-button settings.

#include "common/png_test_support.h"
#include "mosk/output/unique_png.h"
#include "support/temp_dir.h"
#include "unique_png_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;

using unique_png_test::fileBytes;
using unique_png_test::gray8;
using unique_png_test::pngFilesIn;

TEST(UniquePngNameTest, TakesTheFirstFreeNameInOrder)
{
    testsupport::TempDir dir;
    const std::string stem = dir.file("shot");
    // With shot.png and shot_1.png on disk, the bare stem and suffix 1 are taken, so the first
    // call gets suffix 0. The second call gets 2, not 0, so a name counts as taken once reserved,
    // before any file is written to it.
    dir.write("shot.png", "x");
    dir.write("shot_1.png", "x");
    EXPECT_EQ(mosk::ReserveUniquePngName(stem).value(), stem + "_0");
    EXPECT_EQ(mosk::ReserveUniquePngName(stem).value(), stem + "_2");
    // A stem with no file yet comes back unchanged. Reserved names carry no .png; the caller adds
    // it, as the thread test below does.
    EXPECT_EQ(mosk::ReserveUniquePngName(dir.file("other")).value(), dir.file("other"));
    // A stem whose folder does not exist gives an error, not a name.
    EXPECT_FALSE(mosk::ReserveUniquePngName(dir.file("missing/shot")).ok());
}

TEST(UniquePngNameTest, ConcurrentSavesOfOneStemNeverShareAFile)
{
    testsupport::TempDir dir;
    const common::TNkDIB image = gray8(16, 16);
    std::vector<std::string> paths(20);
    std::vector<std::thread> threads;
    for (int i = 0; i < 20; ++i)
        threads.emplace_back([&, i] {
            auto reserved = mosk::ReserveUniquePngName(dir.file("shot"));
            // An entry in paths is filled only when both the reservation and the write succeed.
            // Any failure leaves an empty string, which shrinks the set below 20.
            if (reserved && mosk::WriteUniquePng(image, mosk::TLmToolOption{}, *reserved + ".png"))
                paths[std::size_t(i)] = *reserved + ".png";
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 20u);
    // Exactly 20 PNG files: no two threads wrote the same name and no extra .png was left.
    EXPECT_EQ(pngFilesIn(dir.path()).size(), 20u);
    for (const std::string& path : paths)
        EXPECT_TRUE(pngtest::passesPngcheck(fileBytes(path))) << path;
}

TEST(UniquePngNameTest, OneButtonSettingsAloneDecideCompressionAndFilters)
{
    testsupport::TempDir dir;
    mosk::TLmToolOption options;
    options.PNGCompress = 3;  // the save dialog's settings do not apply
    options.PNGFilter = true;
    // The one-button values are the opposites of the dialog values, so the output shows which pair
    // was used.
    options.PNGCompress1Button = 0;
    options.PNGFilter1Button = false;
    const std::string path = dir.file("a.png");
    ASSERT_TRUE(mosk::WriteUniquePng(gray8(40, 10), options, path).ok());
    const pngtest::Bytes bytes = fileBytes(path);
    const pngtest::Bytes raw = pngtest::inflatedImageData(bytes);
    // Each 40-pixel 8-bit row inflates to one filter-type byte plus 40 sample bytes, so 10 rows of
    // 41 make 410.
    ASSERT_EQ(raw.size(), 10u * 41u);
    // Filter type 0 on every row means no row was filtered, as PNGFilter1Button false asks.
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(raw[std::size_t(y) * 41], 0) << "row " << y;
    // Level 0 stores the data: the compressed stream is larger than the raw rows.
    std::size_t idat = 0;
    for (const pngtest::Chunk& c : pngtest::chunksOf(bytes))
        if (c.type == "IDAT")
            idat += c.data.size();
    EXPECT_GT(idat, raw.size());
}
