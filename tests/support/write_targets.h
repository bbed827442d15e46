// SPDX-License-Identifier: MIT
#pragma once
// Output targets that are not plain files, shared by the tests of every
// writer. A write refuses a device, a FIFO or a folder and leaves it as it
// is; it follows a symbolic link to the file at the end of the chain and
// writes that file, keeping the links (a dangling link gets its file).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct WriteTargetCase {
    const char* name;
    // Makes the entry in dir and returns the path to write to.
    std::function<std::string(const std::filesystem::path& dir)> prepare;
    // Refused: a part of the error text besides the path. Empty: written.
    const char* refusal;
    // Written: the file, relative to dir, that must get the content.
    const char* written;
};

// /dev/null is reached through a link, so that even a writer that wrongly
// replaced it would leave a new file there.
inline std::vector<WriteTargetCase> writeTargetCases()
{
    namespace fs = std::filesystem;
    return {
        {"Fifo",
         [](const fs::path& dir) {
             EXPECT_EQ(::mkfifo((dir / "out.png").c_str(), 0644), 0);
             return (dir / "out.png").string();
         },
         "a FIFO", ""},
        {"LinkToDevNull",
         [](const fs::path& dir) {
             fs::create_symlink("/dev/null", dir / "out.png");
             return (dir / "out.png").string();
         },
         "a character device", ""},
        {"Folder",
         [](const fs::path& dir) {
             fs::create_directories(dir / "out.png" / "inside");
             return (dir / "out.png").string();
         },
         "a folder", ""},
        // Relative link targets count from the folder of the link that holds them.
        {"DanglingLink",
         [](const fs::path& dir) {
             fs::create_directory(dir / "made");
             fs::create_symlink("made/new.png", dir / "out.png");
             return (dir / "out.png").string();
         },
         "", "made/new.png"},
        {"ChainOfLinks",
         [](const fs::path& dir) {
             fs::create_directory(dir / "sub");
             fs::create_directory(dir / "real");
             std::ofstream(dir / "real" / "old.png") << "old contents";
             fs::create_symlink("sub/hop.png", dir / "out.png");
             fs::create_symlink("../real/old.png", dir / "sub" / "hop.png");
             return (dir / "out.png").string();
         },
         "", "real/old.png"},
    };
}

// Every entry under dir, links not followed, as paths relative to dir.
inline std::set<std::string> treeEntries(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.insert(entry.path().lexically_relative(dir).string());
    return names;
}

// The kind of an entry, links not followed (S_IFMT bits), 0 when missing.
inline unsigned entryKind(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & S_IFMT) : 0u;
}

// Checks the outcome of one write to c's target in dir: ok and the error
// text (empty when the writer gives none) against what the case demands.
// before: treeEntries(dir) and entryKind(target) taken before the write.
inline void expectWriteTargetOutcome(const WriteTargetCase& c, const std::filesystem::path& dir,
                                     const std::string& target, const std::set<std::string>& entriesBefore,
                                     unsigned kindBefore, bool ok, const std::string& error)
{
    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(entryKind(target), kindBefore);
    if (c.refusal[0] != '\0') {
        EXPECT_FALSE(ok);
        if (!error.empty()) {
            EXPECT_NE(error.find(target), std::string::npos) << error;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        }
        EXPECT_EQ(treeEntries(dir), entriesBefore);
        return;
    }
    EXPECT_TRUE(ok) << error;
    std::set<std::string> expected = entriesBefore;
    expected.insert(c.written);
    EXPECT_EQ(treeEntries(dir), expected);
    const fs::path written = dir / c.written;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
    std::ifstream in(written, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(content.empty());
    EXPECT_NE(content, "old contents");
}

} // namespace testsupport
