// SPDX-License-Identifier: MIT
// File-name pieces and the small text helpers every layer shares.

#include "common/platform/file_names.h"
#include "common/text/text.h"

#include <gtest/gtest.h>

#include <string>

TEST(FileNames, SplitsBaseNameExtensionFolderAndName)
{
    struct Case {
        const char* path;
        const char* base;
        const char* ext;
    };
    // Only the last dot of the final path component starts the extension. A dot in a folder name
    // gives no extension, a leading dot as in ".hidden" is not one, a trailing dot gives ".", and
    // the case of the extension is kept.
    const Case cases[] = {
        {"/pics/cat.BMP", "/pics/cat", ".BMP"},
        {"/pics/cat.tar.gz", "/pics/cat.tar", ".gz"},
        {"/pic.s/cat", "/pic.s/cat", ""},
        {"/pics/.hidden", "/pics/.hidden", ""},
        {"cat.", "cat", "."},
        {"a.b/c.D.Png", "a.b/c.D", ".Png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string base;
        std::string ext;
        common::splitBaseName(c.path, base, ext);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(ext, c.ext);
    }
    // fileNameOnly drops everything up to the last slash. folderWithSlash keeps that slash and
    // returns an empty string when there is no folder.
    EXPECT_EQ(common::fileNameOnly("/pics/cat.bmp"), "cat.bmp");
    EXPECT_EQ(common::fileNameOnly("cat.bmp"), "cat.bmp");
    EXPECT_EQ(common::folderWithSlash("/pics/cat.bmp"), "/pics/");
    EXPECT_EQ(common::folderWithSlash("cat.bmp"), "");
    // The extension is lowercased. A name that is only a leading-dot part has none.
    EXPECT_EQ(common::lowerExtension("/P.ICS/Cat.PnG"), ".png");
    EXPECT_EQ(common::lowerExtension("/pics/.PNG"), "");
}

TEST(TextHelpers, LowerCaseTouchesOnlyAsciiLettersAndHalvesRoundToEven)
{
    EXPECT_EQ(common::asciiLower("AbC-\xC3\x84.PNG"), "abc-\xC3\x84.png");  // UTF-8 bytes stay
    // Exact halves go to the even neighbour: 0.5 gives 0, 2.5 gives 2 and -2.5 gives -2. Values
    // just off a half round to the nearest integer, as 2.4999 and 3.5001 show.
    const long double halves[][2] = {{0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-2.5L, -2}, {2.4999L, 2}, {3.5001L, 4}};
    for (const auto& h : halves)
        EXPECT_EQ(common::roundHalfEven(h[0]), h[1]) << double(h[0]);
}
