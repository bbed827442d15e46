// SPDX-License-Identifier: MIT
// The batch file list and the files the window makes for it: names from the
// command line and from drops, clipboard captures, the new-file folder.

#include "sifter/file_list.h"

#include "common/image/bmp_codec.h"
#include "common/image/nkdib.h"
#include "common/image/png_conversions.h"
#include "common/platform/files.h"
#include "common/text/text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace sifter {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;

// Where the extension of the last path component starts, or npos.
std::string::size_type extensionStart(const std::string& path)
{
    // The last dot counts only when no '/' follows it: "dir/x.png" gives the index of ".png",
    // while "a.b/c" gives npos because the dot belongs to a folder name.
    const std::string::size_type dot = path.rfind('.');
    if (dot == std::string::npos)
        return std::string::npos;
    const std::string::size_type slash = path.find('/', dot);
    return slash == std::string::npos ? dot : std::string::npos;
}

bool exists(const std::string& path)
{
    // Any error while checking, such as a folder that cannot be read, counts as not existing, so
    // the name searches below treat that name as free.
    std::error_code ec;
    return fs::exists(fs::path(path), ec);
}

// The listable image files under folder and its subfolders, sorted.
// Unreadable subfolders are passed over; links to folders are not followed.
std::vector<std::string> imagesUnder(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code ec;
    // If the folder cannot be opened, ec is set, the loop never runs, and the result is empty;
    // increment(ec) likewise ends the walk at the first error.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        std::string path = it->path().string();
        // Work files of runs under way are not images of the folder.
        if (IsListableImageName(path) && !common::isWorkFileName(it->path().filename().string()))
            found.push_back(std::move(path));
    }
    // Sorted by plain string order, so the order does not depend on the order in which the file
    // system returns entries.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

bool IsListableImageName(const std::string& path)
{
    static constexpr std::array<const char*, 6> kExtensions = {".png", ".bmp", ".jpg", ".jpeg", ".dib", ".gif"};
    const std::string::size_type start = extensionStart(path);
    if (start == std::string::npos)
        return false;
    // Only the extension is lowered, so "photo.PNG" matches ".png" and the rest of the path keeps
    // its case.
    const std::string extension = common::asciiLower(path.substr(start));
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

bool AppendUnlisted(std::vector<std::string>& list, const std::string& path)
{
    // A linear search by exact string, so two spellings of one file ("a/./b" and "a/b") are both
    // added.
    if (std::find(list.begin(), list.end(), path) != list.end())
        return false;
    list.push_back(path);
    return true;
}

void AddCommandLineFiles(std::vector<std::string>& list, const std::vector<std::string>& arguments,
                         const FolderFileFilter& skip)
{
    // A folder expands as a drop does; other names need an image extension.
    std::vector<std::string> taken;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        // Only folders and names with an image extension are taken; whether such a name exists is
        // not checked here.
        if (fs::is_directory(fs::path(argument), ec) || IsListableImageName(argument))
            taken.push_back(argument);
    }
    AddDroppedPaths(list, taken, skip);
}

void AddDroppedPaths(std::vector<std::string>& list, const std::vector<std::string>& paths,
                     const FolderFileFilter& skip)
{
    // A folder can hold many thousand images: the names listed so far are
    // looked up in a set, not searched for one by one.
    std::unordered_set<std::string> listed(list.begin(), list.end());
    const auto append = [&](const std::string& path) {
        if (listed.insert(path).second)
            list.push_back(path);
    };
    for (const std::string& path : paths) {
        std::error_code ec;
        if (fs::is_directory(fs::path(path), ec)) {
            for (const std::string& image : imagesUnder(path))
                if (!skip || !skip(image))
                    append(image);
        } else {
            // A plain file is appended without an extension check; only files found inside folders
            // are filtered.
            append(path);
        }
    }
}

std::string TimeStampedFileName(const std::string& name, const std::string& extension, const std::tm& now)
{
    const std::string::size_type start = extensionStart(name);
    const std::string base = start == std::string::npos ? name : name.substr(0, start);

    char stamp[32];
    // tm_year counts from 1900 and tm_mon from 0; the year keeps its last two digits.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d", (now.tm_year + 1900) % 100, now.tm_mon + 1,
                  now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    const std::string prefix = base + "_" + stamp;
    // The counter is always appended, so the first try is base + "_" + stamp + "0" + extension,
    // and later tries use "1", "2" and so on until no file has the name.
    for (unsigned long long n = 0;; ++n) {
        std::string candidate = prefix + std::to_string(n) + extension;
        if (!exists(candidate))
            return candidate;
    }
}

common::Result<common::TPNGObject> ClipboardDibToPng(std::span<const std::uint8_t> dib)
{
    const auto invalid = [] { return common::makeError(common::ErrorCode::BadFormat, kInvalidClipboardData); };
    // At least 4 bytes are needed to read the header size that starts the DIB.
    if (dib.size() < 4)
        return invalid();
    // The header size is little-endian: the bytes 28 00 00 00 give 40.
    const std::uint32_t headerSize = std::uint32_t(dib[0]) | std::uint32_t(dib[1]) << 8
        | std::uint32_t(dib[2]) << 16 | std::uint32_t(dib[3]) << 24;
    if (headerSize != kInfoHeaderSize && headerSize != kCoreHeaderSize)
        return invalid();

    // readDib checks everything past the header size, and its error is passed on unchanged.
    common::Result<common::TNkDIB> image = common::readDib(dib);
    if (!image)
        return image.error();
    common::TPNGObject png;
    if (common::Result<void> converted = common::ImageToPng(&*image, &png); !converted)
        return converted.error();
    ApplyCaptureWriterSettings(png);
    return png;
}

void ApplyCaptureWriterSettings(common::TPNGObject& png)
{
    // Compression level 1, an empty filter set, and no interlace.
    png.setWriterSettings(common::PngWriterSettings{1, common::PngFilterSet::Empty, false});
}

std::string UniqueNewFileFolder(const std::string& folder)
{
    std::string base = folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    base += "SP";
    // A file of any kind with the name blocks it, not only a folder; "SP" is tried first, then
    // "SP_0", "SP_1", and so on.
    if (!exists(base))
        return base;
    for (unsigned long long n = 0;; ++n) {
        std::string candidate = base + "_" + std::to_string(n);
        if (!exists(candidate))
            return candidate;
    }
}

common::Result<std::string> MakeNewFileFolder(const std::string& folder)
{
    std::string name = UniqueNewFileFolder(folder);
    std::error_code ec;
    fs::create_directories(fs::path(name), ec);
    if (ec)
        return common::makeError(common::ErrorCode::IoError, "cannot create the folder " + name + ": " + ec.message());
    // This confirms that a folder now stands at the name even when create_directories reported no
    // error.
    if (!fs::is_directory(fs::path(name), ec))
        return common::makeError(common::ErrorCode::IoError, "cannot create the folder " + name);
    return name;
}

} // namespace sifter
