// SPDX-License-Identifier: MIT
// Every console tool's output pinned to the byte over a table of fixtures
// and options: each dither, level and weight of ZOVIR, its presets, palette
// file, corner colour and alpha; each method of GLINT; each resize method of
// VELA_ARC, with and without a protected colour and with alpha; KordoC.
// The hashes were taken from the tools as they were before their options
// became typed requests; any change of output shows here.

#include "support/content_hash.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One console run: the tool in the bin folder is called as input, then before, then the output
// path, then after, which fits both ZOVIR, whose options follow the output, and GLINT and
// VELA_ARC, whose settings come before it.
struct PinnedRun {
    const char* tool;
    const char* input;                // under tests/data
    std::vector<std::string> before;  // arguments between input and output
    std::vector<std::string> after;   // arguments after the output
};

// Fixture names are relative to the fixture folder; testsupport::fixture turns them into paths
// where the test uses them.
const char* const kPhoto = "photos/kodim23_crop.png";
const char* const kAlpha = "pngsuite/basn6a08.png";
const char* const kRgb = "pngsuite/basn2c08.png";
const char* const kTrns = "pngsuite/tbrn2c08.png";
const char* const kPaletteTrns = "pngsuite/tbbn3p08.png";
const char* const kGrayAlpha = "pngsuite/basn4a08.png";

std::vector<PinnedRun> pinnedRuns()
{
    // The palette option is a single argument: "-F" glued to the full path of an 8-bit BMP, with
    // no space between.
    const std::string palette = "-F" + testsupport::fixture("bmp_seeds/bits8_5x4.bmp");
    // The order of this table is the order of kHashes: entry i is checked against hash i, so a run
    // can only be added at the end, or with its hash put at the same position.
    std::vector<PinnedRun> runs = {
        // ZOVIR: input output options
        {"ZOVIR", kPhoto, {}, {"-D0"}},
        {"ZOVIR", kPhoto, {}, {"-D1"}},
        {"ZOVIR", kPhoto, {}, {"-D2"}},
        {"ZOVIR", kPhoto, {}, {"-D3"}},
        {"ZOVIR", kPhoto, {}, {"-D4"}},
        {"ZOVIR", kPhoto, {}, {"-P16", "-D1", "-L3"}},
        {"ZOVIR", kPhoto, {}, {"-P2", "-D0"}},
        {"ZOVIR", kPhoto, {}, {"-P12", "-D4", "-L10"}},
        {"ZOVIR", kPhoto, {}, {"-W1", "-P32"}},
        {"ZOVIR", kPhoto, {}, {"-W1", "-P20", "-D3"}},
        {"ZOVIR", kPhoto, {}, {"-A1", "-P64"}},
        {"ZOVIR", kPhoto, {}, {"-A4", "-P64", "-D0"}},
        {"ZOVIR", kPhoto, {}, {"-O3", "-I6", "-P100"}},
        {"ZOVIR", kPhoto, {}, {"-O0", "-D4"}},
        {"ZOVIR", kPhoto, {}, {"-O5", "-I5", "-D1"}},
        {"ZOVIR", kPhoto, {}, {"-Y3", "-C17", "-G0", "-P48"}},
        {"ZOVIR", kPhoto, {}, {palette}},
        {"ZOVIR", kPhoto, {}, {"--quality", "40-70"}},
        {"ZOVIR", kAlpha, {}, {"-D2"}},
        {"ZOVIR", kAlpha, {}, {"-D1", "-P32"}},
        {"ZOVIR", kAlpha, {}, {"-A1", "-P16", "-D0"}},
        {"ZOVIR", kAlpha, {}, {"-W1", "-P24", "-D3"}},
        {"ZOVIR", kPaletteTrns, {}, {"-P8"}},
        {"ZOVIR", kTrns, {}, {"-P16", "-D4"}},
        // GLINT: input method gamma output
        {"GLINT", kPhoto, {"0", "2.2"}, {}},
        {"GLINT", kPhoto, {"1", "2.2"}, {}},
        {"GLINT", kPhoto, {"2", "2.2"}, {}},
        {"GLINT", kPhoto, {"2", "1.8"}, {}},
        {"GLINT", kPhoto, {"3", "2.2"}, {}},
        {"GLINT", kPhoto, {"4", "2.2"}, {}},
        {"GLINT", kPhoto, {"5", "2.2"}, {}},
        {"GLINT", kPhoto, {"6", "2.2"}, {}},
        {"GLINT", kPhoto, {"7", "2.2"}, {}},
        {"GLINT", kAlpha, {"1", "2.2"}, {}},
        {"GLINT", kGrayAlpha, {"2", "2.2"}, {}},
        {"GLINT", kPaletteTrns, {"3", "2.2"}, {}},
        // KordoC: input output
        {"KordoC", "pngsuite/ccwn2c08.png", {}, {}},
        {"KordoC", kPaletteTrns, {}, {}},
        {"KordoC", "pngsuite/PngSuite.png", {}, {}},
    };
    // VELA_ARC: input width wunit height hunit method protect position output
    for (int method = 0; method <= 9; ++method) {
        // Four runs per method in this order, so method m's runs sit at indices 39 + 4m to 42 +
        // 4m, after the 39 fixed runs above.
        const std::string m = std::to_string(method);
        // Sizes in pixels (unit 0): 100 wide and 77 high, no protected colour, no corner.
        runs.push_back({"VELA_ARC", kPhoto, {"100", "0", "77", "0", m, "0", "-1"}, {}});
        // Protected colour on, taken from corner position 0.
        runs.push_back({"VELA_ARC", kRgb, {"45", "0", "40", "0", m, "1", "0"}, {}});
        // Width 150 with unit 1, height 0 so it follows the aspect ratio; protected colour on with
        // no corner, so only the file's own tRNS can name the colour.
        runs.push_back({"VELA_ARC", kTrns, {"150", "1", "0", "0", m, "1", "-1"}, {}});
        // Unit 2 on both sides, the input has alpha, protection off.
        runs.push_back({"VELA_ARC", kAlpha, {"500", "2", "700", "2", m, "0", "-1"}, {}});
    }
    // 79 runs in all, which is the number of hashes in kHashes.
    return runs;
}

// The hashes, in the table's order (VELA_ARC last, four per method).
const std::vector<std::string> kHashes = {
    "db0b4e115e71c25e", "f6e224c801304ac5", "65b8abd64f0df330", "b0fecec216563948",
    "8dba95a47beba3dd", "b8d7e8d8d3f2aad7", "d512add5ca94aa36", "31dad8c85d8d2516",
    "3692fff2bf420ee4", "e7ed3bcffe3f0cfc", "116a065015059e11", "3c8156b2a06fa632",
    "a4c56d1481e9dccc", "14f0a8385c492aa9", "ee11f832e1af4f3f", "f474582003ad4044",
    "9aaa6ade4a0bef73", "868b8318726a8212", "45af3fe45bacf541", "9b385432beb1f3e2",
    "443670b0e87465d1", "ff55958d267fbec8", "9e8357b4f8827733", "0cee43b0f2c0f533",
    "339f6869983da6a2", "aad8c94478509963", "fc9b3aa546c5d630", "81958a566ad587e4",
    "5e224ebf64b97ac4", "437039cbadaf28c3", "f35885d097731d4f", "841e3588389b738b",
    "21d6f6c4d1f702c3", "93be1b722d5a3f0f", "8387b6112df73459", "8915a7ea4de04812",
    "daee2bdafedc7ada", "18ec843356f7e13a", "7772a434b50d9ea8", "c3366f3cb0af4b4a",
    "28bdf296bcbcee7f", "6a8757853b46fdc3", "e0916241627b2f12", "01f3fb97ff831cf5",
    "542f029cf8064d37", "7bc47caf8694ef89", "5674d91f3fffd1cb", "0e376e30ecf64bc2",
    "fa490e8f8e64c1cb", "1eae2a41ab8070aa", "8fc87fc9134efb57", "5a08e4a7cfe3dd00",
    "d8770c49927a318f", "4462495cfc29e678", "733512dcd943121f", "ca7b0cf964601a0d",
    "e71791038642e945", "af77391012b283be", "ec37b3c7cb0b762d", "c2d684ebcf1583fe",
    "d1f9523cddecde35", "176bc8a2df1c2421", "9a7803fa63782a43", "de598026d662b03a",
    "e237ff8f849fc053", "4bfff86b161bc231", "55d111c32a2cc1d7", "69be2b88ce23dc7e",
    "fed50619034c2f9e", "34dc304048aaf39a", "83bdd9b525255df9", "b74f4c7a958b4fbc",
    "8e0ecaae2e915c12", "312181cd6210a33e", "58e5a51d54664ff1", "3879c727a6798762",
    "03d217743de297a0", "f84c262acbb65d8e", "83e084de3e4cdcff",
};

// Each run is checked by itself, so one failing case does not hide the others.
TEST(PinnedOutputs, EveryToolAndOptionGivesTheSameBytes)
{
    // One folder holds every output; each run writes its own file out<i>.png, so a run never reads
    // an earlier run's result.
    testsupport::TempDir dir;
    const std::vector<PinnedRun> runs = pinnedRuns();
    std::vector<std::string> got;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const PinnedRun& run = runs[i];
        const std::string input = testsupport::fixture(run.input);
        // A missing fixture stops the whole test, since every hash after it would be checked
        // against the wrong output.
        ASSERT_TRUE(testsupport::fixtureFile(input));
        // The .png name holds for every tool here, ZOVIR included.
        const std::string output = (dir.path() / ("out" + std::to_string(i) + ".png")).string();
        std::vector<std::string> arguments{input};
        arguments.insert(arguments.end(), run.before.begin(), run.before.end());
        arguments.push_back(output);
        arguments.insert(arguments.end(), run.after.begin(), run.after.end());
        const testsupport::RunResult result =
            testsupport::runProgram(std::string(PAVONA_BIN_DIR) + "/" + run.tool, arguments);
        std::string description = std::string(run.tool) + " " + run.input;
        for (std::size_t k = 1; k < arguments.size(); ++k)
            description += " " + (k == run.before.size() + 1 ? std::string("OUT") : arguments[k]);
        EXPECT_EQ(result.exitCode, 0) << description << "\n" << result.standardError;
        // The hash is taken even when the exit code was not 0, so a failed run also shows up as a
        // hash mismatch.
        got.push_back(testsupport::fileHash(output));
        // Runs past the end of kHashes compare against "(none)": they fail with their real hash
        // printed instead of reading past the table.
        const std::string expected = i < kHashes.size() ? kHashes[i] : "(none)";
        EXPECT_EQ(got.back(), expected) << "case " << i << ": " << description;
    }
}

} // namespace
