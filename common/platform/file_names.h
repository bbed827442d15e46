// SPDX-License-Identifier: MIT
#pragma once
// Pieces of file names, taken apart as text (nothing here touches the disk).

#include <string>

namespace common {

// Splits a path into the base name (full path without extension) and the
// extension with its dot, in the case it is written. A dot in a folder name
// or a leading dot of a hidden file starts no extension.
void splitBaseName(const std::string& path, std::string& baseName, std::string& extension);

// The extension as splitBaseName finds it, in lower case (".png").
std::string lowerExtension(const std::string& path);

// The file name without its folder.
std::string fileNameOnly(const std::string& path);

// The folder part with its trailing '/' ("a/b/" for "a/b/c.png"); empty for
// a bare name.
std::string folderWithSlash(const std::string& path);

} // namespace common
