// SPDX-License-Identifier: MIT
// MOSK's operations pinned to the byte: the quantize dialog's presets (the
// sixteen fixed colours, free colours, the 210 colours, a palette file) and
// corner colour, every resize method with and without a kept colour, with
// alpha, free rotation by each rotating method, the gray-scale methods and
// the TIFF writer's codes. The hashes were taken before the operations'
// options became typed requests; any change of output shows here.

#include "common/image/image_loader.h"
#include "common/image/rgba_image.h"
#include "common/prompts/scripted_prompts.h"
#include "support/content_hash.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

#include "ops/gray_scale.h"
#include "mosk/operations/quant_options.h"
#include "ops/quantize.h"
#include "ops/resize_pipeline.h"
#include "ops/tiff_out.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A failed load records a non-fatal failure and returns an empty image, so the case list still
// builds and the affected hashes fail on their own.
common::TNkDIB loadFixture(const std::string& name)
{
    auto loaded = common::LoadImageFile(testsupport::fixture(name), common::FallbackReader::Bitmap, nullptr);
    EXPECT_TRUE(loaded.ok()) << name;
    return loaded ? loaded->image : common::TNkDIB();
}

// Width and height go in before the four planes in a fixed order, so a size change or swapped
// planes both alter the result.
std::string planesHash(const ops::ColourPlanes& planes)
{
    testsupport::ContentHash hash;
    hash.addNumber(std::uint64_t(planes.width));
    hash.addNumber(std::uint64_t(planes.height));
    for (const auto* plane : {&planes.red, &planes.green, &planes.blue, &planes.alpha})
        hash.add(*plane);
    return hash.hex();
}

// `run` is deferred so every case executes inside the test loop, where a mismatch is reported by
// index and name.
struct PinnedCase {
    std::string name;
    std::function<std::string()> run;
};

// Cases are matched to `kHashes` by position, so inserting or reordering a case shifts every later
// expectation. There are 64 cases: 5 quantize, 4 for each of 10 methods, 1 quarter turn, 8 gray
// and 10 TIFF.
std::vector<PinnedCase> pinnedCases()
{
    const common::TNkDIB photo = loadFixture("photos/kodim03_crop.png");
    const common::TNkDIB small = loadFixture("pngsuite/basn3p08.png");
    std::vector<PinnedCase> cases;

    // Captures the photo by copy, so each case keeps its own source. A failed quantize hashes as
    // "failed" rather than stopping the test.
    auto quantize = [photo](mosk::QuantDialogSettings d, bool fromFile, std::vector<ops::Rgb> file) {
        auto result = ops::quantizeImage(photo, mosk::quantizeRequestFromDialog(d, fromFile, file), nullptr);
        return result ? testsupport::imageHash(*result) : std::string("failed");
    };
    {
        // `d` is changed between pushes, but each `[=]` lambda copies it when pushed. "free
        // colours" therefore still has ColorRadio 3 and 40 colours, with AddFix16 off.
        mosk::QuantDialogSettings d;
        d.ColorRadio = 3;
        d.ColorNum = 40;
        d.AddFix16 = true;
        d.FixedColors = {true, false, true, false, true, true, false, false, true, true, false, true, false, false,
                         true, false};
        cases.push_back({"fixed colours", [=] { return quantize(d, false, {}); }});
        d.AddFix16 = false;
        d.AddFreeColor = true;
        d.FreeColorChecks = {true, true, false, true};
        d.FreeColors[0] = 0x0000FF; // red as 0x00BBGGRR
        d.FreeColors[1] = 0x804020;
        d.FreeColors[3] = 0x00C0FF;
        d.DitherMode = 1;
        cases.push_back({"free colours", [=] { return quantize(d, false, {}); }});
        d.AddFreeColor = false;
        d.Fix210 = true;
        d.ColorRadio = 0;
        d.DitherMode = 3;
        cases.push_back({"210 colours", [=] { return quantize(d, false, {}); }});
        d.Fix210 = false;
        d.TransPixel = true;
        d.TransRadio = 2;
        d.ColorRadio = 1;
        d.DitherMode = 4;
        d.WeightYB = 4;
        d.WeightGM = 16;
        cases.push_back({"corner colour", [=] { return quantize(d, false, {}); }});
        // Six image colours are turned into `Rgb` entries and passed as a palette read from a file
        // (`fromFile` true).
        std::vector<ops::Rgb> file;
        for (std::uint32_t value : {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x808080})
            file.push_back(ops::rgbOfImageColour(value));
        d.TransPixel = false;
        d.DitherMode = 2;
        cases.push_back({"palette file", [=] { return quantize(d, true, file); }});
    }

    // Each method adds four cases in this order: the photo resized to 90 x 61, the small image to
    // 50 x 47 keeping white, a rotation, and an alpha resize.
    for (int method = 0; method <= 9; ++method) {
        ops::ResizeOptions o;
        o.resize.method = ops::ResampleMethod(method);
        o.resize.targetWidth = 90;
        o.resize.targetHeight = 61;
        cases.push_back({"resize method " + std::to_string(method), [=] {
                             auto r = ops::ResizeDocumentImage(photo, o, nullptr);
                             return r ? testsupport::imageHash(*r) : std::string("failed");
                         }});
        o.resize.targetWidth = 50;
        o.resize.targetHeight = 47;
        o.resize.keptColour = ops::Rgb{0xFF, 0xFF, 0xFF};
        cases.push_back({"kept colour, method " + std::to_string(method), [=] {
                             auto r = ops::ResizeDocumentImage(small, o, nullptr);
                             return r ? testsupport::imageHash(*r) : std::string("failed");
                         }});
        o.resize.keptColour.reset();
        // The rotation still uses the 50 x 47 target, with the kept colour cleared. Method 3 turns
        // by 20.5 degrees with `right` set, because odd methods set it.
        o.rotate = true;
        o.angle = 17.5L + method;
        o.right = method % 2 == 1;
        cases.push_back({"rotation, method " + std::to_string(method), [=] {
                             auto r = ops::ResizeDocumentImage(small, o, nullptr);
                             return r ? testsupport::imageHash(*r) : std::string("failed");
                         }});
        // A separate request at 20 x 45 resamples the alpha fixture. The fixture is loaded inside
        // the case, and an unreadable file gives its own string.
        ops::ResizeRequest request;
        request.method = ops::ResampleMethod(method);
        request.targetWidth = 20;
        request.targetHeight = 45;
        cases.push_back({"alpha, method " + std::to_string(method), [=] {
                             auto loaded = common::LoadRgbaImageFile(testsupport::fixture("pngsuite/basn6a08.png"),
                                                                     nullptr);
                             if (!loaded)
                                 return std::string("unreadable");
                             return planesHash(ops::ResampleRgbaByMethod(*loaded, request, nullptr));
                         }});
    }
    {
        // The target equals the photo's size, and the resample method stays at its default.
        ops::ResizeOptions o;
        o.resize.targetWidth = photo.width();
        o.resize.targetHeight = photo.height();
        o.rotate = true;
        o.angle = 270;
        cases.push_back({"quarter turn", [=] {
                             auto r = ops::ResizeDocumentImage(photo, o, nullptr);
                             return r ? testsupport::imageHash(*r) : std::string("failed");
                         }});
    }

    // Eight gray methods, all with gamma 1.9 on the small palette image.
    for (int method = 0; method <= 7; ++method) {
        ops::GrayRequest o;
        o.method = ops::GrayMethod(method);
        o.gamma = 1.9L;
        cases.push_back({"gray method " + std::to_string(method), [=] {
                             auto r = ops::grayScaleImage(small, o);
                             return r ? testsupport::imageHash(*r) : std::string("failed");
                         }});
    }

    using ops::TiffCompression;
    // Each compression is written twice, from the photo ("colour") and from the palette image
    // ("indexed"). Each write goes into its own temporary folder, and the file's bytes are hashed.
    const std::pair<TiffCompression, int> tiffCodes[] = {
        {TiffCompression::None, 0}, {TiffCompression::PackBits, 0}, {TiffCompression::Lzw, 0},
        {TiffCompression::Jpeg, 80}, {TiffCompression::Deflate, 6}};
    for (const auto& [code, quality] : tiffCodes)
        for (const bool indexed : {false, true})
            cases.push_back({"TIFF code " + std::to_string(int(code)) + (indexed ? " indexed" : " colour"), [=] {
                                 testsupport::TempDir dir;
                                 const std::string path = (dir.path() / "out.tif").string();
                                 ops::TVxTiffOut out;
                                 out.AssignImage(indexed ? small : photo);
                                 out.SetCompression(code);
                                 out.Quality = quality;
                                 common::ScriptedPrompts prompts;
                                 if (!out.WriteTiff(path, prompts))
                                     return std::string("failed");
                                 return testsupport::fileHash(path);
                             }});
    return cases;
}

// Listed in the order `pinnedCases` builds them.
const std::vector<std::string> kHashes = {
    "4e93cd3f74bb7072", "a747be19ef2b78bc", "b9e0fe0b3725d8fa", "350e04a0bc22f16f",
    "eee8bdadd23647a1", "13c32217e5656165", "6dab6f7b2921df73", "7bb68a132b32499e",
    "27d76647bb61e318", "fc1249b70330bf3f", "14037a787ed78f8b", "08919c2512d32df9",
    "6d42afb83f3b0bfe", "ec4313b8f5e5b13b", "a67548a25488157f", "f8e75e73d6f77311",
    "80fb82aaa74d1b60", "2693ddb99533de23", "e2a4ac3bf3a37568", "8dcbc1b3f5bbc91b",
    "fa114a0e2b0416b4", "0e3fa8dcc3f3740d", "a5d070ee8e5cdbee", "e9b3baca2548702f",
    "357c868aa0d3dec7", "6edbaae158598c47", "d96d01a5357650e4", "bd27fbf0fadcb9b5",
    "326ef49a9dd01fdd", "cfe6783c2aeb946c", "53828a3e514a96bd", "e082c65821eff903",
    "9ce982c000ce8d8e", "452d4ee3e4a30f3b", "abc37f975b44239e", "4ba7f4e270b5d786",
    "1cd8a9c811c8fdff", "3650b404e0f4683e", "3375085c4dadeb05", "29b03e34526c2395",
    "8042647ba2f29ab0", "548020f4f0e51552", "4ca30e7da910af06", "a51c5579b605e0a7",
    "52195ec95631bc57", "e391040e7fb4a3bb", "b1e475d7d0b7e935", "ee893db6902315b5",
    "b4fba45c26110e79", "307f0bcecea48305", "82128b353eddc85d", "e549ded4d3956edd",
    "add4c9b1ec1fc50d", "787e87d68478a48d", "ffdf7dad2cdce6d4", "8d9409d6a6ee1733",
    "3e85a9ededd34b84", "3afd2708e0b17311", "703387518a0c5670", "384bc8b1f639f9fb",
    "415c8c91d78ddbc3", "f153015f6669d394", "54331e732499d1f8", "9e6eb5142787dfb3",
};

TEST(PinnedOperations, EveryOptionGivesTheSameResult)
{
    const std::vector<PinnedCase> cases = pinnedCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string got = cases[i].run();
        // Cases past the end of the list compare against "(none)" and fail. EXPECT lets every
        // mismatch be reported in one run.
        const std::string expected = i < kHashes.size() ? kHashes[i] : "(none)";
        EXPECT_EQ(got, expected) << "case " << i << ": " << cases[i].name;
    }
}

} // namespace
