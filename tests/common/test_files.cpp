// SPDX-License-Identifier: MIT
#include "common/platform/files.h"
#include "support/write_targets.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Fixture giving each test a fresh folder of its own under the gtest temp directory. m_dir holds
// that folder and TearDown deletes it with everything inside.
class FilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "pavona_files_XXXXXX";
        // mkdtemp fills in the XXXXXX in place, which is why pattern is passed as writable data.
        // If it fails, the ASSERT stops the test before any path is used.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }

    void TearDown() override
    {
        // Give back write permission so that read-only folders can be removed.
        std::error_code ec;
        // Owner permissions are put back on the root and on every real subfolder, which covers
        // folders a test set to 0555, because remove_all cannot delete entries inside a folder
        // without write permission. Symbolic links are skipped so that chmod never reaches through
        // them. The error_code overloads keep cleanup from throwing.
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& entry : fs::recursive_directory_iterator(m_dir, ec)) {
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(m_dir, ec);
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    static void writeText(const std::string& file, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the next line reads or replaces the file.
        std::ofstream(file, std::ios::binary) << text;
    }

    static std::string readText(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        // Reads every byte, zeros included. A file that cannot be opened gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Names directly inside dir, in a set so that order does not matter. Tests compare these
    // before and after a write to show that no temporary file was left.
    static std::set<std::string> entries(const fs::path& dir)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Root ignores permission bits, so a read-only folder stops nobody there.
    static bool folderRefusesWrites(const fs::path& dir)
    {
        const fs::path probe = dir / "probe";
        // Returns true only when the probe file could not be created; a probe that was created is
        // removed again.
        const bool created = std::ofstream(probe).is_open();
        if (created)
            fs::remove(probe);
        return !created;
    }

    fs::path m_dir;
};

TEST_F(FilesTest, WriteReplacesContentAndReadReturnsAllBytes)
{
    const std::string target = path("data.bin");
    // The old content is longer than nothing but shorter than the new data. A write that only
    // overwrote in place would not be caught, but the empty write below would show a leftover
    // tail.
    writeText(target, "an older and longer content that must disappear entirely");

    std::vector<std::uint8_t> bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    // Forces a zero byte near the start, so the data has an embedded NUL that must survive the
    // round trip.
    bytes[10] = 0;

    ASSERT_TRUE(common::writeFileAtomically(target, bytes.data(), bytes.size()));
    auto read = common::readFileBytes(target);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, bytes);
    // Only data.bin is left, so no temporary file outlived the write.
    EXPECT_EQ(entries(m_dir), std::set<std::string>{"data.bin"});

    // A null pointer with size 0 is accepted and leaves an empty file.
    ASSERT_TRUE(common::writeFileAtomically(target, nullptr, 0));
    read = common::readFileBytes(target);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->empty());
}

TEST_F(FilesTest, KeepsModeOfExistingFileAndGivesNewFilesReadableMode)
{
    const std::string existing = path("existing.ini");
    writeText(existing, "old");
    // Sets mode 0640, which must survive the rewrite.
    fs::permissions(existing, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(common::writeFileAtomically(existing, "new", 3));
    EXPECT_EQ(fs::status(existing).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A plain new file shows the umask; the written one gets 0644 under it.
    const std::string reference = path("reference");
    writeText(reference, "");
    // ofstream creates files with 0666 minus the umask, so masking with 0644 gives what a new file
    // should get. Umask 022 gives 0644 and umask 077 gives 0600.
    const fs::perms expected = fs::status(reference).permissions() & static_cast<fs::perms>(0644);
    const std::string fresh = path("fresh.ini");
    ASSERT_TRUE(common::writeFileAtomically(fresh, "x", 1));
    EXPECT_EQ(fs::status(fresh).permissions(), expected);
}

TEST_F(FilesTest, WritesThroughSymbolicLink)
{
    fs::create_directory(m_dir / "real");
    const std::string real = path("real/settings.ini");
    writeText(real, "old");
    const std::string link = path("settings.ini");
    fs::create_symlink(real, link);

    // The link must stay a link, its target must get the bytes, and no temporary file may remain
    // next to the target.
    ASSERT_TRUE(common::writeFileAtomically(link, "new", 3));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readText(real), "new");
    EXPECT_EQ(entries(m_dir / "real"), std::set<std::string>{"settings.ini"});
}

TEST_F(FilesTest, RefusesTargetsThatAreNotFilesAndWritesThroughLinks)
{
    const std::string content = "new contents, longer than the old ones";
    // Each shared case builds its own subfolder. The tree listing and the kind of the target are
    // taken before the write so the helper can compare them afterwards.
    for (const testsupport::WriteTargetCase& c : testsupport::writeTargetCases()) {
        SCOPED_TRACE(c.name);
        const fs::path dir = m_dir / c.name;
        fs::create_directory(dir);
        const std::string target = c.prepare(dir);
        const std::set<std::string> before = testsupport::treeEntries(dir);
        const unsigned kind = testsupport::entryKind(target);

        const common::Result<void> result = common::writeFileAtomically(target, content.data(), content.size());
        testsupport::expectWriteTargetOutcome(c, dir, target, before, kind, result.ok(),
                                              result ? std::string() : result.error().message);
        // A non-empty written names the file, relative to the case folder, that must hold the new
        // content. Otherwise any failure must be an IoError.
        if (c.written[0] != '\0') {
            EXPECT_EQ(readText((dir / c.written).string()), content);
        } else if (!result) {
            EXPECT_EQ(result.error().code, common::ErrorCode::IoError);
        }
    }
}

// The temporary name does not grow with the target's: a name of 255 bytes,
// the most ext4 and most other file systems allow, is written like any other.
TEST_F(FilesTest, WritesTheLongestNameTheFileSystemAllows)
{
    // 251 + 4 = 255 bytes.
    const std::string name = std::string(251, 'a') + ".png";
    writeText(path(name), "old");
    ASSERT_TRUE(common::writeFileAtomically(path(name), "new", 3));
    EXPECT_EQ(readText(path(name)), "new");
    EXPECT_EQ(entries(m_dir), std::set<std::string>{name});
}

// reason is text that must appear in the error message. needsPermissionChecks marks cases that
// only fail when permission bits are enforced.
struct WriteFailureCase {
    const char* name;
    // Prepares the folder and returns the path to write to.
    std::function<std::string(const fs::path& dir)> prepare;
    const char* reason;
    bool needsPermissionChecks;
};

// gtest prints the parameter by its name instead of dumping the bytes of the struct.
void PrintTo(const WriteFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriteFailureTest : public FilesTest, public testing::WithParamInterface<WriteFailureCase> {};

TEST_P(WriteFailureTest, ReportsPathAndReasonAndLeavesNothingBehind)
{
    const WriteFailureCase& c = GetParam();
    const std::string target = c.prepare(m_dir);
    // As root the locked folder still accepts files, the write would succeed, and the case proves
    // nothing, so it is skipped.
    if (c.needsPermissionChecks && !folderRefusesWrites(fs::path(target).parent_path()))
        GTEST_SKIP() << "running with privileges that ignore permission bits";

    const bool existed = fs::is_regular_file(target);
    const std::string before = existed ? readText(target) : std::string();
    const auto parent = fs::path(target).parent_path();
    // When the parent is not a folder, as in ParentIsRegularFile, m_dir is watched instead.
    const auto watched = fs::is_directory(parent) ? parent : m_dir;
    const std::set<std::string> entriesBefore = entries(watched);

    const common::Result<void> result = common::writeFileAtomically(target, "replacement", 11);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, common::ErrorCode::IoError);
    // The message must name both the target path and the system's reason.
    EXPECT_NE(result.error().message.find(target), std::string::npos) << result.error().message;
    EXPECT_NE(result.error().message.find(c.reason), std::string::npos) << result.error().message;
    // The listing must be unchanged, so no temporary file was left, and an existing target must
    // keep its old bytes.
    EXPECT_EQ(entries(watched), entriesBefore);
    if (existed) {
        EXPECT_EQ(readText(target), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WriteFailureTest,
    testing::Values(
        WriteFailureCase{"ParentIsRegularFile",
                         [](const fs::path& dir) {
                             std::ofstream(dir / "plain") << "x";
                             // The path runs through the regular file "plain", so opening anything
                             // below it fails with ENOTDIR.
                             return (dir / "plain" / "settings.ini").string();
                         },
                         "Not a directory", false},
        WriteFailureCase{"TargetIsDirectory",
                         [](const fs::path& dir) {
                             // The target is a folder that is not empty, so it cannot be replaced
                             // by renaming a file over it.
                             fs::create_directories(dir / "settings.ini" / "inside");
                             return (dir / "settings.ini").string();
                         },
                         "a folder, not a regular file", false},
        WriteFailureCase{"ReadOnlyFolder",
                         [](const fs::path& dir) {
                             fs::create_directory(dir / "locked");
                             std::ofstream(dir / "locked" / "settings.ini") << "[a]\nb=1\n";
                             // 0555 takes away write permission for everyone, owner included.
                             // TearDown gives it back.
                             fs::permissions(dir / "locked", static_cast<fs::perms>(0555));
                             return (dir / "locked" / "settings.ini").string();
                         },
                         "Permission denied", true}),
    [](const testing::TestParamInfo<WriteFailureCase>& info) { return std::string(info.param.name); });

TEST_F(FilesTest, ReadFailsNamingPathAndReason)
{
    fs::create_directory(m_dir / "folder");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {path("missing.bin"), "No such file or directory"},
        {path("folder"), "Is a directory"},
    };
    // The reasons are the strerror texts for ENOENT and EISDIR, and the message must also contain
    // the path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = common::readFileBytes(c.path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, common::ErrorCode::IoError);
        EXPECT_NE(result.error().message.find(c.path), std::string::npos) << result.error().message;
        EXPECT_NE(result.error().message.find(c.reason), std::string::npos) << result.error().message;
    }
}

TEST_F(FilesTest, ExistenceChecksFollowLinksAndDistinguishKinds)
{
    writeText(path("file"), "x");
    fs::create_directory(m_dir / "dir");
    fs::create_symlink(m_dir / "file", m_dir / "link_to_file");
    fs::create_directory_symlink(m_dir / "dir", m_dir / "link_to_dir");
    // A link to a missing target counts as neither a file nor a folder, the same as a name that
    // does not exist.
    fs::create_symlink(m_dir / "nowhere", m_dir / "dangling");

    const struct {
        const char* name;
        bool isFile;
        bool isDirectory;
    } cases[] = {
        {"file", true, false},
        {"dir", false, true},
        {"link_to_file", true, false},
        {"link_to_dir", false, true},
        {"dangling", false, false},
        {"missing", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(common::fileExists(path(c.name)), c.isFile);
        EXPECT_EQ(common::directoryExists(path(c.name)), c.isDirectory);
    }
}

TEST(ProgramDirectory, IsTheFolderOfThisTestProgram)
{
    const std::string dir = common::programDirectory();
    ASSERT_FALSE(dir.empty());
    // The result is an absolute path ending in '/', and it must name the same folder as
    // PAVONA_BIN_DIR.
    EXPECT_EQ(dir.front(), '/');
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(fs::equivalent(dir, PAVONA_BIN_DIR)) << dir;
}

} // namespace

namespace {

// A stream name writes to its descriptor where it stands: a file opened for
// it keeps what was there and gets the bytes after it, and is not replaced.
TEST_F(FilesTest, StreamNamesWriteToTheirDescriptor)
{
    // "-" and "/dev/stdout" map to 1, "/dev/stderr" to 2, and /proc/self/fd/N and /dev/fd/N to N.
    EXPECT_EQ(common::outputStream("-"), 1);
    EXPECT_EQ(common::outputStream("/dev/stdout"), 1);
    EXPECT_EQ(common::outputStream("/dev/stderr"), 2);
    EXPECT_EQ(common::outputStream("/proc/self/fd/7"), 7);
    EXPECT_EQ(common::outputStream("/dev/fd/12"), 12);
    // Rejected names: /dev/null, a missing number, trailing non-digits, a relative "./-", and a
    // number too large to be a descriptor.
    for (const char* other : {"/dev/null", "/proc/self/fd/", "/proc/self/fd/1x", "./-", "/dev/fd/99999999999"})
        EXPECT_EQ(common::outputStream(other), std::nullopt) << other;

    const std::string file = path("out.txt");
    writeText(file, "before\n");
    // The descriptor is opened with O_APPEND, so bytes written through /proc/self/fd/N land after
    // "before\n" instead of replacing the file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const std::string bytes = "PNG bytes";
    const common::Result<void> written =
        common::writeFileAtomically("/proc/self/fd/" + std::to_string(fd), bytes.data(), bytes.size());
    ::close(fd);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(readText(file), "before\nPNG bytes");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, not a new one renamed over it
    EXPECT_EQ(entries(m_dir), std::set<std::string>{"out.txt"});

    // A descriptor that is not open is an error naming the output.
    const common::Result<void> closed = common::writeFileAtomically("/dev/fd/999", bytes.data(), bytes.size());
    ASSERT_FALSE(closed);
    EXPECT_NE(closed.error().message.find("/dev/fd/999"), std::string::npos);
}

} // namespace

namespace {

// A console tool stopped by SIGINT, SIGTERM or SIGHUP in the middle of a
// write ends as the signal says and leaves no temporary file behind.
TEST_F(FilesTest, ASignalDuringAWriteRemovesItsTemporaryFile)
{
    // Each signal is tried in a forked child, so the signal ends only the child and not the test
    // runner.
    for (const int stopSignal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(stopSignal);
        const std::string target = path("out.png");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Handlers are installed before the write starts, so a signal raised in the middle of
            // it finds the temporary file registered.
            common::removeTempFilesOnSignals();
            (void)common::writeFileAtomicallyBy(target, [stopSignal](int fd) {
                // The callback writes four bytes to the temporary descriptor and then raises the
                // signal before returning, so the rename is never reached.
                const bool wrote = ::write(fd, "half", 4) == 4;
                ::raise(stopSignal);
                return wrote;
            });
            ::_exit(0);  // not reached: the signal ends the program
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must end by that same signal, not by exit. The folder must then be empty: the
        // temporary file is gone and out.png was never created.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), stopSignal);
        EXPECT_TRUE(entries(m_dir).empty());
    }
}

} // namespace

namespace {

// Rewriting a file keeps its owner and group when the process may set them
// (only root may give a file to someone else).
TEST_F(FilesTest, ARewriteKeepsTheOwner)
{
    // Only root may chown a file to another user, so the setup cannot run otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const std::string file = path("owned.png");
    writeText(file, "old");
    // Arbitrary numeric ids that need no matching user or group; the rewrite must carry both over
    // to the new file.
    ASSERT_EQ(::chown(file.c_str(), 12345, 23456), 0);
    ASSERT_TRUE(common::writeFileAtomically(file, "new", 3));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(readText(file), "new");
}

} // namespace
