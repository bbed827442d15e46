// SPDX-License-Identifier: MIT
#pragma once
// Files the tests read from tests/data, checked before use so that a missing
// one fails the test with its path instead of an obscure error or a crash.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testsupport {

// A file or folder under tests/data, e.g. fixture("pngsuite/basn0g01.png").
inline std::string fixture(const std::string& relative)
{
    return (std::filesystem::path(PAVONA_FIXTURE_DIR) / relative).string();
}

// ASSERT_TRUE(fixtureFile(path)): the file is there, a regular file and not
// empty.
inline ::testing::AssertionResult fixtureFile(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return ::testing::AssertionFailure() << "test data file missing: " << path;
    if (std::filesystem::file_size(path, error) == 0 || error)
        return ::testing::AssertionFailure() << "test data file empty or unreadable: " << path;
    return ::testing::AssertionSuccess();
}

// ASSERT_TRUE(fixtureFolder(path)): the folder is there and holds something.
inline ::testing::AssertionResult fixtureFolder(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_directory(path, error))
        return ::testing::AssertionFailure() << "test data folder missing: " << path;
    if (std::filesystem::is_empty(path, error) || error)
        return ::testing::AssertionFailure() << "test data folder empty or unreadable: " << path;
    return ::testing::AssertionSuccess();
}

} // namespace testsupport
