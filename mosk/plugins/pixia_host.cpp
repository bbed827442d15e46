// SPDX-License-Identifier: MIT
#include "mosk/plugins/pixia_host.h"

#include "common/platform/dynamic_library.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace mosk {

namespace {

namespace fs = std::filesystem;

// The filter that is running: the line functions have no context argument,
// so they find the working image and the area here. One at a time.
struct LineTarget {
    common::TNkDIB* image = nullptr;
    PixiaArea area;
};
// Set only while a RunningFilter exists, that is, for one version 10 FilterProc call.
// runPixiaFilter refuses to start while it is non-null.
LineTarget* g_running = nullptr;

// The destructor clears g_running on every way out of the scope. Copying is deleted so that only
// one object ever resets it.
class RunningFilter {
public:
    explicit RunningFilter(LineTarget& target) { g_running = &target; }
    ~RunningFilter() { g_running = nullptr; }
    RunningFilter(const RunningFilter&) = delete;
    RunningFilter& operator=(const RunningFilter&) = delete;
};

extern "C" {

static int32_t pavonaPixiaReadLine(int32_t y, int32_t x0, int32_t x1, uint8_t* buffer)
{
    // With no running filter the buffer is left untouched; -1 is returned either way, as the
    // interface requires.
    if (g_running != nullptr)
        pixiaReadLine(*g_running->image, g_running->area, y, x0, x1, buffer);
    return -1;
}

static int32_t pavonaPixiaWriteLine(int32_t y, int32_t x0, int32_t x1, uint8_t* buffer)
{
    if (g_running != nullptr)
        pixiaWriteLine(*g_running->image, g_running->area, y, x0, x1, buffer);
    return -1;
}

static int32_t pavonaPixiaNothing(int32_t, int32_t, int32_t, uint8_t*)
{
    return -1;
}

} // extern "C"

// The area's top-left corner and its last column, relative to the image.
struct Frame {
    std::int64_t left, top, lastColumn;
};

// For a sub-area lastColumn is right minus left, computed in 64 bits: columns 10..19 give
// lastColumn 9, the last index relative to the area's left edge.
Frame frameOf(const common::TNkDIB& image, const PixiaArea& area)
{
    if (area.wholeImage())
        return {0, 0, image.width() - 1};
    return {area.left, area.top, std::int64_t(area.right) - area.left};
}

// The area as rows and columns of the image: left, top, width, height.
struct Rect {
    int left, top, width, height;
};

Rect rectOf(const common::TNkDIB& image, const PixiaArea& area)
{
    if (area.wholeImage())
        return {0, 0, image.width(), image.height()};
    // The bounds are inclusive, so left 10 and right 19 give width 10.
    return {area.left, area.top, area.right - area.left + 1, area.bottom - area.top + 1};
}

// Only the area's part inside the image is worked on.
PixiaArea clippedTo(const common::TNkDIB& image, PixiaArea area)
{
    if (area.wholeImage())
        return area;
    area.left = std::min(area.left, image.width() - 1);
    area.right = std::min(area.right, image.width() - 1);
    // The max with 0 keeps the clamp range valid for an image with no rows.
    area.top = std::clamp(area.top, 0, std::max(image.height() - 1, 0));
    area.bottom = std::clamp(area.bottom, 0, std::max(image.height() - 1, 0));
    return area;
}

// An unreadable folder gives an empty list, and entries whose type cannot be read are skipped. A
// file needs a name longer than ".so" ending in it. The names are sorted so the listing order is
// stable.
std::vector<std::string> sortedEntries(const std::string& folder, bool wantDirectories)
{
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return names;
    for (const fs::directory_entry& entry : it) {
        std::error_code typeError;
        const bool isDirectory = entry.is_directory(typeError);
        if (typeError)
            continue;
        const std::string name = entry.path().filename().string();
        if (wantDirectories) {
            if (isDirectory)
                names.push_back(name);
        } else if (!isDirectory && name.size() > 3 && name.ends_with(".so")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string withSlash(std::string folder)
{
    // An empty folder becomes "/".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::optional<PixiaPluginReport> askTitle(const common::DynamicLibrary& library, PixiaHostWindow* window)
{
    auto getTitle = library.function<PixiaFilterGetTitleFn>("FilterGetTitle");
    if (getTitle == nullptr)
        return std::nullopt;
    // The title buffer starts zeroed and its last byte is forced to NUL afterwards, so a filter
    // that fills all 256 bytes still yields a terminated string. hasOption and version start at 0.
    std::array<char, PIXIA_TITLE_SIZE> title{};
    std::int32_t hasOption = 0;
    std::int32_t version = 0;
    getTitle(window, title.data(), &hasOption, &version);
    title.back() = '\0';
    return PixiaPluginReport{title.data(), version, hasOption != 0};
}

} // namespace

PixiaArea normalizedPixiaArea(PixiaArea area)
{
    // After the swaps left is at most right and top at most bottom. An area that then counts as
    // wholeImage() is replaced by a default PixiaArea.
    if (area.left > area.right)
        std::swap(area.left, area.right);
    if (area.top > area.bottom)
        std::swap(area.top, area.bottom);
    if (area.wholeImage())
        return PixiaArea{};
    return area;
}

void pixiaReadLine(const common::TNkDIB& image, const PixiaArea& area, std::int32_t y, std::int32_t x0,
                   std::int32_t x1, std::uint8_t* buffer)
{
    if (buffer == nullptr || x1 < x0 || image.empty() || image.bitCount() != 24)
        return;
    const Frame frame = frameOf(image, area);
    // Rows and columns are clamped into the image, so reads beyond the area or the image repeat
    // edge pixels: with area left 0, x = -2 reads column 0.
    const auto row = int(std::clamp<std::int64_t>(frame.top + y, 0, image.height() - 1));
    const std::uint8_t* line = image.scanLine(row);
    for (std::int64_t x = x0; x <= x1; ++x) {
        const auto column = std::clamp<std::int64_t>(frame.left + x, 0, image.width() - 1);
        std::memcpy(buffer + (x - x0) * 3, line + column * 3, 3);
    }
}

void pixiaWriteLine(common::TNkDIB& image, const PixiaArea& area, std::int32_t y, std::int32_t x0, std::int32_t x1,
                    const std::uint8_t* buffer)
{
    if (buffer == nullptr || image.empty() || image.bitCount() != 24)
        return;
    const Frame frame = frameOf(image, area);
    const std::int64_t row = frame.top + y;
    // Rows outside the image, and spans lying wholly left or right of it, are dropped.
    if (x1 + frame.left < 0 || frame.left + x0 >= image.width() || row < 0 || row >= image.height())
        return;
    std::uint8_t* line = image.scanLine(int(row));
    const std::int64_t first = std::max<std::int64_t>(x0, 0);
    // Only columns 0..lastColumn of the area are written: x0 = -3, x1 = 5 and lastColumn 3 write x
    // 0..3 from buffer offsets 9..18.
    const std::int64_t last = std::min<std::int64_t>(x1, frame.lastColumn);
    for (std::int64_t x = first; x <= last; ++x)
        std::memcpy(line + (frame.left + x) * 3, buffer + (x - x0) * 3, 3);
}

std::optional<PixiaFolderBuffer> pixiaFolderBuffer(const std::string& folder)
{
    const std::string text = withSlash(folder);
    PixiaFolderBuffer buffer{};
    // The text plus its NUL must fit in the zeroed buffer. An embedded NUL would cut the C string,
    // so such a folder is refused.
    if (text.size() >= buffer.size() || text.find('\0') != std::string::npos)
        return std::nullopt;
    std::memcpy(buffer.data(), text.data(), text.size());
    return buffer;
}

std::vector<std::string> pixiaSubfolders(const std::string& pluginFolder)
{
    return sortedEntries(pluginFolder, true);
}

std::vector<std::string> pixiaPluginFiles(const std::string& subfolder)
{
    // The names come back joined to the subfolder, as full paths.
    std::vector<std::string> paths = sortedEntries(subfolder, false);
    const std::string folder = withSlash(subfolder);
    for (std::string& name : paths)
        name = folder + name;
    return paths;
}

std::optional<PixiaPluginReport> queryPixiaPlugin(const std::string& path, PixiaHostWindow* window)
{
    // Only a filter is loaded: any other library in the folder (a folder
    // setting that names /usr/lib) is passed over without running its code.
    if (!common::DynamicLibrary::exportsAll(path, {"FilterGetTitle", "FilterProc"}))
        return std::nullopt;
    auto library = common::DynamicLibrary::open(path);
    if (!library)
        return std::nullopt;
    // Once loaded, both symbols are looked up again in the opened library before FilterGetTitle is
    // called.
    if (library->symbol("FilterGetTitle") == nullptr || library->symbol("FilterProc") == nullptr)
        return std::nullopt;
    return askTitle(*library, window);
}

std::vector<std::uint8_t> makePixiaDib(const common::TNkDIB& image, const PixiaArea& area)
{
    const Rect rect = rectOf(image, area);
    // Each row is padded to 4 bytes: width 5 needs 15 bytes and gets 16. The padding stays zero
    // from the vector's initialisation.
    const std::size_t rowBytes = PIXIA_DIB_ROW_BYTES(rect.width);
    std::vector<std::uint8_t> block(sizeof(PixiaBitmapInfoHeader) + rowBytes * std::size_t(rect.height));
    PixiaBitmapInfoHeader header{};
    header.biSize = sizeof(PixiaBitmapInfoHeader);
    header.biWidth = rect.width;
    header.biHeight = rect.height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    std::memcpy(block.data(), &header, sizeof header);
    std::uint8_t* rows = block.data() + sizeof header;
    for (int r = 0; r < rect.height; ++r) {
        const std::uint8_t* source = image.scanLine(rect.top + r) + std::size_t(rect.left) * 3;
        // The block is bottom row first, so image row rect.top + r goes to block row height - 1 -
        // r.
        std::memcpy(rows + std::size_t(rect.height - 1 - r) * rowBytes, source, std::size_t(rect.width) * 3);
    }
    return block;
}

// The block must come from makePixiaDib for the same image size and area; the same row mapping is
// applied in reverse, and padding is ignored.
void readBackPixiaDib(const std::vector<std::uint8_t>& block, common::TNkDIB& image, const PixiaArea& area)
{
    const Rect rect = rectOf(image, area);
    const std::size_t rowBytes = PIXIA_DIB_ROW_BYTES(rect.width);
    const std::uint8_t* rows = block.data() + sizeof(PixiaBitmapInfoHeader);
    for (int r = 0; r < rect.height; ++r) {
        std::uint8_t* target = image.scanLine(rect.top + r) + std::size_t(rect.left) * 3;
        std::memcpy(target, rows + std::size_t(rect.height - 1 - r) * rowBytes, std::size_t(rect.width) * 3);
    }
}

std::optional<common::TNkDIB> runPixiaFilter(const std::string& path, std::int32_t version,
                                             const common::TNkDIB& image, PixiaArea area,
                                             const std::string& optionFolder, PixiaHostWindow* window)
{
    // Only one filter may run at a time, since the line functions share g_running.
    if (g_running != nullptr || image.empty())
        return std::nullopt;
    auto library = common::DynamicLibrary::open(path);
    if (!library)
        return std::nullopt;
    void* proc = library->symbol("FilterProc");
    if ((version != PIXIA_VERSION_DIB && version != PIXIA_VERSION_LINES) || proc == nullptr)
        return std::nullopt;
    std::optional<PixiaFolderBuffer> folder = pixiaFolderBuffer(optionFolder);
    if (!folder)
        return std::nullopt;

    // The filter works on a full-colour copy, so the caller's image is never changed; the filtered
    // copy is returned.
    common::TNkDIB work = image.toFullColor();
    // The area is normalised before clipping, so a reversed selection is still clipped correctly.
    area = clippedTo(work, normalizedPixiaArea(area));

    if (version == PIXIA_VERSION_DIB) {
        std::vector<std::uint8_t> block = makePixiaDib(work, area);
        auto filterProc = library->function<PixiaFilterProcDibFn>("FilterProc");
        // The filter edits the block in place; the changed pixels are then copied back into work.
        filterProc(window, reinterpret_cast<PixiaBitmapInfoHeader*>(block.data()), 0, folder->data(), 0);
        readBackPixiaDib(block, work, area);
    } else {
        const Rect rect = rectOf(work, area);
        // make_unique value-initialises these, so the reserved bytes, the work area and slots
        // 3..18 start as zeros and null pointers.
        auto description = std::make_unique<PixiaImageDesc>();
        description->width = rect.width;
        description->height = rect.height;
        description->bitCount = 24;
        auto destination = std::make_unique<PixiaLineFunctions>();
        destination->slot[0] = pavonaPixiaWriteLine;
        destination->slot[1] = destination->slot[2] = pavonaPixiaNothing;
        auto source = std::make_unique<PixiaLineFunctions>();
        source->slot[0] = pavonaPixiaReadLine;
        source->slot[1] = source->slot[2] = pavonaPixiaNothing;
        auto workArea = std::make_unique<PixiaWorkArea>();

        LineTarget target{&work, area};
        // The target must be registered before FilterProc runs so that the callbacks find work and
        // area. Leaving the scope clears it before work is returned.
        RunningFilter running(target);
        auto filterProc = library->function<PixiaFilterProcLinesFn>("FilterProc");
        filterProc(window, description.get(), destination.get(), source.get(), folder->data(), workArea.get());
    }
    return work;
}

bool showPixiaFilterOption(const std::string& path, const std::string& optionFolder, PixiaHostWindow* window)
{
    const std::optional<PixiaFolderBuffer> folder = pixiaFolderBuffer(optionFolder);
    if (!folder)
        return false;
    auto library = common::DynamicLibrary::open(path);
    if (!library)
        return false;
    // The title call tells whether the filter has a dialog. False is returned when the folder is
    // too long, the library fails to open, no dialog is reported or FilterOption is missing.
    const std::optional<PixiaPluginReport> report = askTitle(*library, window);
    auto filterOption = library->function<PixiaFilterOptionFn>("FilterOption");
    if (!report || !report->hasOption || filterOption == nullptr)
        return false;
    std::uint8_t reserved = 0;
    filterOption(window, folder->data(), &reserved);
    // True only means FilterOption was called; its return value is not read.
    return true;
}

} // namespace mosk
