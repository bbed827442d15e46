// SPDX-License-Identifier: MIT
// How every writer treats its output file: each save type of MOSK, the TIFF
// engine, the settings file and the console tools. A write that fails part
// way leaves the old file as it was and no temporary file; devices, FIFOs
// and folders are refused; links are written through; the longest file name
// is written.

#include "common/image/nkdib.h"
#include "common/ini/ini_file.h"
#include "common/prompts/scripted_prompts.h"
#include "kanso_core.h"
#include "mosk/output/save_types.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/write_targets.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kBin = std::string(PAVONA_BIN_DIR) + "/";
// 256 x 256: every tool's output is well over the size limit below.
const std::string kPhoto = testsupport::fixture("photos/kodim05_crop.png");

constexpr int kSide = 128;

// Noise in 256 colours, which no format packs into a few hundred bytes.
const common::TNkDIB& noiseImage()
{
    static const common::TNkDIB image = [] {
        common::TNkDIB dib(kSide, kSide, 8);
        std::vector<std::uint32_t> palette(256);
        for (std::uint32_t i = 0; i < 256; ++i)
            palette[i] = (i * 0x9E3779B1u) & 0xFFFFFFu;
        dib.setPalette(palette);
        std::uint32_t state = 12345;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                state = state * 1664525u + 1013904223u;
                dib.setPixel(x, y, state >> 24);
            }
        return dib;
    }();
    return image;
}

struct Writer {
    std::string name;
    // Writes to out: nothing on success, else the error text (empty when
    // the writer gives none).
    std::function<std::optional<std::string>(const std::string& out)> write;
    // Reads the file before writing it, as the settings do.
    bool readsTarget = false;
};

std::optional<std::string> errorOf(const common::Result<void>& result)
{
    if (result)
        return std::nullopt;
    return result.error().message;
}

Writer saveType(const char* name, mosk::SaveType type)
{
    return {name, [type](const std::string& out) {
                mosk::SaveChoices choices;
                choices.transparentColour = noiseImage().palette()[7];
                choices.alphaSource = &noiseImage();
                common::ScriptedPrompts prompts;
                return errorOf(mosk::WriteSaveFile(type, out, noiseImage(), mosk::TLmToolOption{}, choices, prompts));
            }};
}

Writer tool(const char* name, std::vector<std::string> arguments)
{
    return {name, [name, arguments](const std::string& out) -> std::optional<std::string> {
                std::vector<std::string> argv = arguments;
                for (std::string& a : argv)
                    if (a == "OUT")
                        a = out;
                const testsupport::RunResult run = testsupport::runProgram(kBin + name, argv);
                if (run.exitCode == 0)
                    return std::nullopt;
                return run.standardError;
            }};
}

std::vector<Writer> writers()
{
    using mosk::SaveType;
    return {
        saveType("NormalPng", SaveType::NormalPng),
        saveType("TransparentPng", SaveType::TransparentPng),
        saveType("AlphaPng", SaveType::AlphaPng),
        saveType("NormalGif", SaveType::NormalGif),
        saveType("TransparentGif", SaveType::TransparentGif),
        saveType("Jpeg", SaveType::Jpeg),
        saveType("NormalBmp", SaveType::NormalBmp),
        saveType("AlphaBmp", SaveType::AlphaBmp),
        saveType("Tiff", SaveType::Tiff),
        saveType("Jpeg2000", SaveType::Jpeg2000),
        // The engine's own writer, without the save type's check of the target.
        {"EngineTiff",
         [](const std::string& out) -> std::optional<std::string> {
             const common::TNkDIB& image = noiseImage();
             std::vector<std::uint8_t> pixels;
             for (int y = 0; y < kSide; ++y)
                 for (int x = 0; x < kSide; ++x)
                     pixels.push_back(std::uint8_t(image.pixel(x, y)));
             std::vector<std::int32_t> palette(image.palette().begin(), image.palette().end());
             if (kakiagedon(pixels.data(), kSide, kSide, palette.data(), 256, 8, 1, 0, out.c_str(), 0) != 0)
                 return std::nullopt;
             return std::string();
         }},
        {"SettingsFile",
         [](const std::string& out) {
             common::IniFile ini(out);
             return errorOf(ini.writeString("tool_option", "SpiDirectory", std::string(2000, 'x')));
         },
         true},
        tool("GLINT", {kPhoto, "1", "2.2", "OUT"}),
        tool("KordoC", {kPhoto, "OUT"}),
        tool("VELA_ARC", {kPhoto, "50", "1", "50", "1", "1", "0", "3", "OUT"}),
        tool("ZOVIR", {kPhoto, "OUT", "-P64"}),
    };
}

// Runs write in a child process whose files may grow to at most limit bytes
// (0: no limit), with SIGXFSZ ignored, so that a write past the limit fails
// with EFBIG instead of killing the process; the limit and the ignored signal
// pass on to the tools it starts. Returns the child's exit code: 0 when the
// write succeeded, 1 when it reported a failure, -1 when it did not exit.
int writeInChild(const std::function<bool()>& write, rlim_t limit)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{limit, limit};
        if (limit != 0 && ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            ::_exit(3);
        ::_exit(write() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// A full disk, as a file-size limit: the write fails part way through.
TEST(OutputFiles, FailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    constexpr rlim_t kLimit = 1024;
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        testsupport::TempDir dir;
        const std::string out = dir.file("out.png");
        dir.write("out.png", "old contents");
        const std::set<std::string> before = testsupport::treeEntries(dir.path());

        EXPECT_EQ(writeInChild([&] { return !w.write(out); }, kLimit), 1);
        const std::string after = readFile(out);
        EXPECT_TRUE(after == "old contents") << "now " << after.size() << " bytes";
        EXPECT_EQ(testsupport::treeEntries(dir.path()), before);

        // Without the limit the same write succeeds: the failure came from
        // the limit alone.
        EXPECT_EQ(writeInChild([&] { return !w.write(out); }, 0), 0);
        EXPECT_GT(readFile(out).size(), kLimit);
        EXPECT_EQ(testsupport::treeEntries(dir.path()), before);
    }
}

TEST(OutputFiles, EveryWriterRefusesTargetsThatAreNotFilesAndWritesThroughLinks)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    for (const Writer& w : writers())
        for (const testsupport::WriteTargetCase& c : testsupport::writeTargetCases()) {
            // Opening a FIFO to read waits for a writer.
            if (w.readsTarget && std::string(c.name) == "Fifo")
                continue;
            SCOPED_TRACE(w.name + " " + c.name);
            testsupport::TempDir dir;
            const std::string target = c.prepare(dir.path());
            const std::set<std::string> before = testsupport::treeEntries(dir.path());
            const unsigned kind = testsupport::entryKind(target);
            const std::optional<std::string> error = w.write(target);
            testsupport::expectWriteTargetOutcome(c, dir.path(), target, before, kind, !error, error.value_or(""));
        }
}

TEST(OutputFiles, EveryWriterWritesTheLongestName)
{
    ASSERT_TRUE(testsupport::fixtureFile(kPhoto));
    const std::string name = std::string(251, 'a') + ".png";
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        testsupport::TempDir dir;
        const std::optional<std::string> error = w.write(dir.file(name));
        EXPECT_FALSE(error) << error.value_or("");
        EXPECT_EQ(testsupport::treeEntries(dir.path()), std::set<std::string>{name});
    }
}
