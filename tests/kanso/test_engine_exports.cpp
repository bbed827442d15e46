// SPDX-License-Identifier: MIT
// The engine through its C header only.

#include "kanso_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(EngineVersion, FillsNameAndVersionWithinTheBuffers)
{
    char name[256] = {};
    char version[256] = {};
    yakinikukarubidon(name, sizeof name, version, sizeof version);
    EXPECT_STREQ(name, "Kanso_Core");
    EXPECT_GT(std::strlen(version), 0u);

    // A tiny buffer is cut and stays terminated; nothing beyond it is touched.
    char small[4] = {'x', 'x', 'x', 'x'};
    char guard[2] = {'g', 'g'};
    yakinikukarubidon(small, 3, guard, 1);
    EXPECT_STREQ(small, "Ka");
    EXPECT_EQ(small[3], 'x');
    EXPECT_EQ(guard[0], '\0');
    EXPECT_EQ(guard[1], 'g');
}

TEST(EngineExports, RequestsOutsideTheContractReportFailure)
{
    uint8_t plane[4] = {};
    uint8_t out[4] = {};
    const std::vector<int32_t> table{16384};
    // No method 5 in the engine.
    EXPECT_EQ(torikaradon(plane, plane, plane, 2, 2, out, out, out, 2, 2, 0, 0, nullptr, 5, table.data()), 0);
    // A folder that does not exist.
    EXPECT_EQ(kakiagedon(plane, 2, 2, nullptr, -1, 24, 1, 0, "/nonexistent/x.tif", 0), 0);
}
