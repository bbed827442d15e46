// SPDX-License-Identifier: MIT
// Every save type of opaque pictures pinned to the byte: a picture without
// alpha must be written exactly as before pictures could carry alpha (the
// hashes were taken from a build of that time and match it), and the opaque
// path must not drift with later changes.

#include "common/image/image_loader.h"
#include "common/prompts/scripted_prompts.h"
#include "mosk/output/save_types.h"
#include "support/content_hash.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

using mosk::SaveType;

// A failed load records a failure and yields an empty image.
common::TNkDIB loadFixture(const std::string& name)
{
    auto loaded = common::LoadImageFile(testsupport::fixture(name), common::FallbackReader::Bitmap, nullptr);
    EXPECT_TRUE(loaded.ok()) << name;
    return loaded ? loaded->image : common::TNkDIB();
}

// Keyed by fixture and save type. A combination missing from the map shows as "not pinned" below,
// so adding a type without a hash fails.
TEST(PinnedSaves, OpaquePicturesAreWrittenAsBefore)
{
    // fixture, type -> hash of the file written with the default options.
    const std::map<std::pair<std::string, SaveType>, std::string> pinned = {
        {{"pngsuite/basn2c08.png", SaveType(1)}, "35fc4909d637ecda"},
        {{"pngsuite/basn2c08.png", SaveType(2)}, "35fc4909d637ecda"},
        {{"pngsuite/basn2c08.png", SaveType(3)}, "d9d62aaeda2dc819"},
        {{"pngsuite/basn2c08.png", SaveType(6)}, "d7ee133b0c34e723"},
        {{"pngsuite/basn2c08.png", SaveType(7)}, "de4c45e60594dd95"},
        {{"pngsuite/basn2c08.png", SaveType(8)}, "0b56b97370d84e61"},
        {{"pngsuite/basn2c08.png", SaveType(9)}, "9102340f57e9d1e8"},
        {{"pngsuite/basn2c08.png", SaveType(10)}, "3d60a3dc79667c1a"},
        {{"pngsuite/basn3p08.png", SaveType(1)}, "cebdb8bb68fded08"},
        {{"pngsuite/basn3p08.png", SaveType(2)}, "5cd612d4e37df746"},
        {{"pngsuite/basn3p08.png", SaveType(3)}, "1a6320f1e690bbb9"},
        {{"pngsuite/basn3p08.png", SaveType(4)}, "54c2254152e6cf11"},
        {{"pngsuite/basn3p08.png", SaveType(5)}, "0257824c577015a7"},
        {{"pngsuite/basn3p08.png", SaveType(6)}, "07f92455cc3c6089"},
        {{"pngsuite/basn3p08.png", SaveType(7)}, "273e00814541807a"},
        {{"pngsuite/basn3p08.png", SaveType(8)}, "2c4d39a7c81a4435"},
        {{"pngsuite/basn3p08.png", SaveType(9)}, "8d9409d6a6ee1733"},
        {{"pngsuite/basn3p08.png", SaveType(10)}, "29952ac3c45a0441"},
        {{"pngsuite/basn0g08.png", SaveType(1)}, "5f27da14ccffe050"},
        {{"pngsuite/basn0g08.png", SaveType(2)}, "97d6f34e5324892c"},
        {{"pngsuite/basn0g08.png", SaveType(3)}, "9d3ee858e0beaa8f"},
        {{"pngsuite/basn0g08.png", SaveType(4)}, "33fc930f8ccc63f5"},
        {{"pngsuite/basn0g08.png", SaveType(5)}, "1b41506a63b6e7a8"},
        {{"pngsuite/basn0g08.png", SaveType(6)}, "7da6caea1b24e26a"},
        {{"pngsuite/basn0g08.png", SaveType(7)}, "0833568d1fb2426c"},
        {{"pngsuite/basn0g08.png", SaveType(8)}, "05b22299131e51d0"},
        {{"pngsuite/basn0g08.png", SaveType(9)}, "799512b1ff8e81df"},
        {{"pngsuite/basn0g08.png", SaveType(10)}, "eda60b54eaa18b05"},
    };
    // The gray fixture serves as the alpha source for every picture and type.
    const common::TNkDIB alphaSource = loadFixture("pngsuite/basn0g08.png");
    const mosk::TLmToolOption options;
    testsupport::TempDir dir;
    std::string actual;
    for (const char* fixture : {"pngsuite/basn2c08.png", "pngsuite/basn3p08.png", "pngsuite/basn0g08.png"}) {
        const common::TNkDIB image = loadFixture(fixture);
        // Walks every type from NormalPng to Jpeg2000. This relies on those enum values being
        // contiguous in that order.
        for (int t = int(SaveType::NormalPng); t <= int(SaveType::Jpeg2000); ++t) {
            const auto type = SaveType(t);
            if ((type == SaveType::NormalGif || type == SaveType::TransparentGif) && !image.isIndexed())
                continue;  // GIF takes palette pictures only
            mosk::SaveChoices choices;
            // The transparent colour is the top-left pixel.
            choices.transparentColour = image.colorAt(0, 0);
            choices.alphaSource = &alphaSource;
            common::ScriptedPrompts prompts;
            const std::string path = dir.file("out" + std::to_string(t));
            // A failed write stops the test, because later hashes would be meaningless.
            ASSERT_TRUE(mosk::WriteSaveFile(type, path, image, options, choices, prompts)) << fixture << " " << t;
            const std::string hash = testsupport::fileHash(path);
            // Each result is collected in the same form as the map's entries.
            actual += "{{\"" + std::string(fixture) + "\", SaveType(" + std::to_string(t) + ")}, \"" + hash + "\"},\n";
            const auto want = pinned.find({fixture, type});
            EXPECT_EQ(hash, want == pinned.end() ? "not pinned" : want->second) << fixture << " type " << t;
        }
    }
    // `HasFailure` also covers load failures. The collected table is printed so every actual hash
    // can be compared with the pinned one at once.
    if (HasFailure())
        std::printf("%s", actual.c_str());
}

} // namespace
