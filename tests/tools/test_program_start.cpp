// SPDX-License-Identifier: MIT
// The programs start the same in any folder: a file there named like a
// library they need is never loaded in place of it.

#include "common/version.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

TEST(ProgramStart, LibrariesInTheWorkingFolderAreNotLoaded)
{
    testsupport::TempDir dir;
    for (const char* name : {"libstdc++.so.6", "libc.so.6", "libpng16.so.16", "libpavona_common.so",
                             "libKanso_Core.so"})
        std::ofstream(dir.file(name)) << "not a library";
    for (const char* program : {"ZOVIR", "GLINT", "VELA_ARC", "KordoC", "SifterPNG"}) {
        SCOPED_TRACE(program);
        const std::string path = std::string(PAVONA_BIN_DIR) + "/" + program;
        const testsupport::RunResult run =
            testsupport::runProgram("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" --help", dir.dir(), path});
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_NE(run.standardOutput.find("usage"), std::string::npos) << run.standardOutput;
    }
}

} // namespace

namespace {

// Every program prints the project's one version and its usage without a
// display, and exits 0; the window programs say so when there is no display
// to open on.
TEST(ProgramStart, VersionAndHelpOfEveryProgramNeedNoDisplay)
{
    for (const char* program : {"ZOVIR", "GLINT", "VELA_ARC", "KordoC", "SifterPNG", "MOSK"}) {
        SCOPED_TRACE(program);
        const std::string path = std::string(PAVONA_BIN_DIR) + "/" + program;
        if (std::string(program) == "MOSK" && !std::ifstream(path)) {
            GTEST_SKIP() << "built without the windows";
        }
        const auto run = [&](const char* option) {
            return testsupport::runProgram(
                "/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", path, option});
        };
        const testsupport::RunResult version = run("--version");
        EXPECT_EQ(version.exitCode, 0) << version.standardError;
        EXPECT_EQ(version.standardOutput, std::string(program) + " " + PAVONA_VERSION + "\n");
        const testsupport::RunResult help = run("--help");
        EXPECT_EQ(help.exitCode, 0) << help.standardError;
        EXPECT_NE(help.standardOutput.find("--version"), std::string::npos) << help.standardOutput;
    }
    const std::string mosk = std::string(PAVONA_BIN_DIR) + "/MOSK";
    const testsupport::RunResult noDisplay =
        testsupport::runProgram("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", mosk});
    EXPECT_EQ(noDisplay.exitCode, 2);
    EXPECT_NE(noDisplay.standardError.find("no display"), std::string::npos) << noDisplay.standardError;
}

} // namespace
