// SPDX-License-Identifier: MIT
// Every file reader refuses what is not a regular file: a FIFO, a link to a
// character device, a directory. None of them may block or read without end.

#include "common/image/bmp_codec.h"
#include "common/image/gif_reader.h"
#include "common/image/image_loader.h"
#include "common/image/jp2_reader.h"
#include "common/image/jpeg_reader.h"
#include "common/image/png_object.h"
#include "common/image/rgba_image.h"
#include "common/platform/files.h"
#include "common/plugins/susie_loader.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using common::ErrorCode;

// A reader by name: true when it read the file.
struct Reader {
    // Shown in the trace, so a failure says which entry point took the input.
    const char* name;
    // Suffix of the path each check creates, so a loader that goes by the name meets the file
    // under a name it handles. The .dat suffix reaches LoadImageFile's fallback path.
    const char* extension;
    // True only when the call succeeded. Every check in this file expects false for non-regular
    // inputs.
    std::function<bool(const std::string&)> read;
};

// Each entry wraps one public entry point. The pnm entry reaches the PNM reader through
// readJp2FamilyFile under a .pnm name.
std::vector<Reader> readers()
{
    return {
        {"png", ".png", [](const std::string& p) { return common::TPNGObject().loadFromFile(p).ok(); }},
        {"bmp", ".bmp", [](const std::string& p) { return common::readBmpFile(p).ok(); }},
        {"gif", ".gif", [](const std::string& p) { return common::readGifFile(p).ok(); }},
        {"jpeg", ".jpg", [](const std::string& p) { return common::readJpegFile(p).ok(); }},
        {"jp2", ".jp2", [](const std::string& p) { return common::readJp2FamilyFile(p).ok(); }},
        {"pnm", ".pnm", [](const std::string& p) { return common::readJp2FamilyFile(p).ok(); }},
        {"open_png", ".png",
         [](const std::string& p) { return common::LoadImageFile(p, common::FallbackReader::Bitmap, nullptr).ok(); }},
        {"open_other", ".dat",
         [](const std::string& p) { return common::LoadImageFile(p, common::FallbackReader::Bitmap, nullptr).ok(); }},
        {"plug_ins", ".qoi",
         [](const std::string& p) {
             // A fresh SusieLoader with no folder loaded, handed to LoadWithPlugIns.
             const common::SusieLoader plugIns;
             return common::LoadWithPlugIns(p, &plugIns).ok();
         }},
        {"tool_picture", ".png", [](const std::string& p) { return common::LoadPictureFile(p, nullptr).ok(); }},
        {"tool_rgba", ".png", [](const std::string& p) { return common::LoadRgbaImageFile(p, nullptr).ok(); }},
        {"file_bytes", ".ini", [](const std::string& p) { return common::readFileBytes(p).ok(); }},
    };
}

// The three inputs every reader must refuse. Read as data, the link to /dev/zero would give zeros
// without end.
enum class Kind { Fifo, LinkToDevZero, Directory };

// Should a reader block in open() or read() on the FIFO, the watchdog opens
// and closes the writing end after a while: the reader then sees the end of
// the data and the test fails instead of hanging.
bool readFifoWithWatchdog(const Reader& reader, const std::string& path, bool* hadToUnblock)
{
    // finished is guarded by mutex; it tells the watchdog that the read has returned, so the
    // watchdog leaves the FIFO alone.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    *hadToUnblock = false;
    // wait_for with a predicate returns true as soon as finished is set, and false after five
    // seconds without it.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (done.wait_for(lock, std::chrono::seconds(5), [&] { return finished; }))
            return;
        *hadToUnblock = true;
        // With O_NONBLOCK, opening the writing end succeeds only if some reader has the FIFO open.
        // Closing it at once lets a blocked open() or read() on the reading side return with end
        // of data.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    // This call is the one that might block; the watchdog is already running so it can end the
    // block.
    const bool read = reader.read(path);
    {
        // finished is set under the lock before notifying, so the watchdog cannot miss the change
        // between its predicate check and its wait.
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_one();
    // Joined before returning, because the watchdog's lambda refers to this function's locals by
    // reference.
    watchdog.join();
    return read;
}

TEST(ReaderInputs, NonRegularFilesAreRefusedWithoutBlocking)
{
    for (const Reader& reader : readers())
        for (const Kind kind : {Kind::Fifo, Kind::LinkToDevZero, Kind::Directory}) {
            // A fresh directory per reader and kind, so the same path can be created anew as a
            // FIFO, link or directory.
            const testsupport::TempDir dir;
            const std::string path = dir.file(std::string("x") + reader.extension);
            SCOPED_TRACE(testing::Message() << reader.name << ", " << path << " as "
                                            << (kind == Kind::Fifo            ? "FIFO"
                                                    : kind == Kind::Directory ? "directory"
                                                                              : "link to /dev/zero"));
            bool hadToUnblock = false;
            bool read = false;
            switch (kind) {
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                read = readFifoWithWatchdog(reader, path, &hadToUnblock);
                break;
            case Kind::LinkToDevZero:
                // create_symlink throws on failure, which ends the test with an exception.
                std::filesystem::create_symlink("/dev/zero", path);
                read = reader.read(path);
                break;
            case Kind::Directory:
                std::filesystem::create_directory(path);
                read = reader.read(path);
                break;
            }
            EXPECT_FALSE(read);
            // Only the FIFO case can set hadToUnblock; for the other kinds it stays false.
            EXPECT_FALSE(hadToUnblock) << "the reader blocked on the FIFO";
        }
}

// A symbolic link to a regular file is followed. readRegularFile with a limit of 3 refuses the
// 4-byte file as TooLarge instead of reading part of it.
TEST(ReaderInputs, RegularFilesThroughALinkAreRead)
{
    const testsupport::TempDir dir;
    dir.write("a.ini", "k=v\n");
    std::filesystem::create_symlink(dir.file("a.ini"), dir.file("b.ini"));
    const auto bytes = common::readFileBytes(dir.file("b.ini"));
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "k=v\n");
    const auto limited = common::readRegularFile(dir.file("b.ini"), 3);
    ASSERT_FALSE(limited.ok());
    EXPECT_EQ(limited.error().code, ErrorCode::TooLarge);
}

} // namespace
