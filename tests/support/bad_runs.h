// SPDX-License-Identifier: MIT
#pragma once
// Invocations of a console tool that must fail without touching the output.

#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

struct BadRun {
    const char* name;
    std::vector<std::string> arguments;
    const char* errorPart;  // found in the standard error
    int exitCode = 0;       // 0: any failure
};

// Writes keep.png, the output the bad runs must leave alone, and junk.png,
// a file that is not a picture, into dir; returns the path of keep.png.
inline std::string prepareBadRuns(const TempDir& dir)
{
    dir.write("keep.png", "old contents");
    dir.write("junk.png", "not a picture");
    return dir.file("keep.png");
}

inline void expectBadRuns(const std::string& program, const TempDir& dir, const std::vector<BadRun>& runs)
{
    for (const BadRun& r : runs) {
        SCOPED_TRACE(r.name);
        const RunResult run = runProgram(program, r.arguments);
        if (r.exitCode != 0)
            EXPECT_EQ(run.exitCode, r.exitCode);
        else
            EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.standardError.find(r.errorPart), std::string::npos) << run.standardError;
        EXPECT_EQ(dir.read("keep.png"), "old contents");
    }
}

} // namespace testsupport
