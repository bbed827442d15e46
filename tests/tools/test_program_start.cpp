// The programs start the same in any folder: a file there named like a
// library they need is never loaded in place of it.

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
