// SPDX-License-Identifier: MIT
#pragma once
// Hosting Pixia filter plug-ins: finding them, asking their titles, running
// a filter on a 24-bit copy of an image and opening a filter's option dialog.
// Each call sequence loads the shared object and unloads it before it
// returns; nothing stays loaded between commands. No Qt here: the main
// window builds its menus from these results (qt_pixia_menus.cpp).

#include "common/image/nkdib.h"
#include "mosk/plugins/pixia_filter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mosk {

// The rectangle a filter works on, in image coordinates, both corners
// inclusive; all -1 for the whole image.
struct PixiaArea {
    std::int32_t left = -1;
    std::int32_t top = -1;
    std::int32_t right = -1;
    std::int32_t bottom = -1;
    bool wholeImage() const { return left < 0 || right < 0; }
    friend bool operator==(const PixiaArea&, const PixiaArea&) = default;
};

// Corners put in order (left <= right, top <= bottom); an area with a
// negative left or right becomes the whole image (all -1).
PixiaArea normalizedPixiaArea(PixiaArea area);

// The line functions of interface 10 on a working image. Coordinates are
// relative to the area's top-left corner (to the image's for the whole
// image); the buffer holds (x1 - x0 + 1) pixels, blue, green, red.
// Reading clamps the row and every column to the image, so rows and columns
// outside the area come from the image around it; nothing is read when
// x1 < x0. Writing stores only columns inside the area, on any row inside
// the image.
void pixiaReadLine(const common::TNkDIB& image, const PixiaArea& area, std::int32_t y, std::int32_t x0,
                   std::int32_t x1, std::uint8_t* buffer);
void pixiaWriteLine(common::TNkDIB& image, const PixiaArea& area, std::int32_t y, std::int32_t x0, std::int32_t x1,
                    const std::uint8_t* buffer);

// The option folder as handed to a plug-in: a trailing '/' added when
// missing, NUL-terminated in PIXIA_FOLDER_SIZE bytes. Nothing when the
// folder does not fit; the plug-in is then not called.
using PixiaFolderBuffer = std::array<char, PIXIA_FOLDER_SIZE>;
std::optional<PixiaFolderBuffer> pixiaFolderBuffer(const std::string& folder);

// The subfolders of the plug-in folder (names, sorted), and the "*.so"
// files of one subfolder (full paths, sorted). Files directly in the
// plug-in folder and deeper subfolders are not part of either.
std::vector<std::string> pixiaSubfolders(const std::string& pluginFolder);
std::vector<std::string> pixiaPluginFiles(const std::string& subfolder);

// What FilterGetTitle reported.
struct PixiaPluginReport {
    std::string title;
    std::int32_t version = 0;
    bool hasOption = false;
};

// Loads the plug-in and asks its title; nothing when it does not load or
// lacks FilterGetTitle or FilterProc. Any version is reported.
std::optional<PixiaPluginReport> queryPixiaPlugin(const std::string& path, PixiaHostWindow* window);

// Runs the plug-in's FilterProc (version 0 or 10, as it reported) on a
// 24-bit copy of image limited to area, and returns the whole copy.
// Nothing when the plug-in does not load, the version is not served,
// FilterProc is missing, the option folder does not fit, or another filter
// is running.
std::optional<common::TNkDIB> runPixiaFilter(const std::string& path, std::int32_t version,
                                             const common::TNkDIB& image, PixiaArea area,
                                             const std::string& optionFolder, PixiaHostWindow* window);

// Asks the title again and, when the plug-in reports an option dialog and
// exports FilterOption, calls it. True when FilterOption was called.
bool showPixiaFilterOption(const std::string& path, const std::string& optionFolder, PixiaHostWindow* window);

// The interface 0 block of an area of a 24-bit image (header and rows,
// bottom row first), and the way back into the image.
std::vector<std::uint8_t> makePixiaDib(const common::TNkDIB& image, const PixiaArea& area);
void readBackPixiaDib(const std::vector<std::uint8_t>& block, common::TNkDIB& image, const PixiaArea& area);

} // namespace mosk
