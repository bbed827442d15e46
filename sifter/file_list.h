// SPDX-License-Identifier: MIT
#pragma once
// The batch file list: which names the command line and drops add, the
// new-file folder of a run, and the clipboard capture.

#include "common/image/png_object.h"
#include "common/result.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace sifter {

// ".png", ".bmp", ".jpg", ".jpeg", ".dib", ".gif", in any letter case.
bool IsListableImageName(const std::string& path);

// Appends path unless the list holds exactly that string; true if added.
bool AppendUnlisted(std::vector<std::string>& list, const std::string& path);

// Which files found inside a folder stay off the list (the new files of
// earlier runs); empty: none.
using FolderFileFilter = std::function<bool(const std::string& path)>;

// The command-line arguments that go on the list, in order, skipping
// names without a listable extension and names already listed; folders
// expand as AddDroppedPaths expands them.
void AddCommandLineFiles(std::vector<std::string>& list, const std::vector<std::string>& arguments,
                         const FolderFileFilter& skip = {});

// What a drop adds: a file as it is, a folder as the listable image files
// inside it and its subfolders (sorted by path) but those skip names. Names
// already listed are skipped.
void AddDroppedPaths(std::vector<std::string>& list, const std::vector<std::string>& paths,
                     const FolderFileFilter& skip = {});

// base + "_" + yymmddhhmmss of now + the first number from 0 up + extension
// for which no file exists. name's own extension is dropped.
std::string TimeStampedFileName(const std::string& name, const std::string& extension, const std::tm& now);

inline constexpr const char* kInvalidClipboardData = "TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Data";
inline constexpr const char* kMissingClipboardFolder = "Directoy for Clipboard Images does not exist.";

// A clipboard DIB (header, colour table, pixels; no file header) as a PNG
// object with writer settings level 1, no interlace, no filters. Header
// sizes other than 40 and 12 fail with kInvalidClipboardData.
common::Result<common::TPNGObject> ClipboardDibToPng(std::span<const std::uint8_t> dib);

// The writer settings of clipboard captures.
void ApplyCaptureWriterSettings(common::TPNGObject& png);

// folder/SP, or folder/SP_0, SP_1, ... : the first name no folder has yet.
std::string UniqueNewFileFolder(const std::string& folder);
// UniqueNewFileFolder created with its missing parents; the folder's name.
common::Result<std::string> MakeNewFileFolder(const std::string& folder);

} // namespace sifter
