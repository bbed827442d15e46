// SPDX-License-Identifier: MIT
#include "common/platform/file_names.h"

#include "common/text/text.h"

namespace common {

void splitBaseName(const std::string& path, std::string& baseName, std::string& extension)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // With "a.b/c" the dot lies before the name, and with ".bashrc" it is the name's first
    // character, so neither gets an extension. "dir/x.tar.gz" splits into "dir/x.tar" and ".gz".
    if (dot == std::string::npos || dot < nameStart || dot == nameStart) {
        baseName = path;
        extension.clear();
        return;
    }
    baseName = path.substr(0, dot);
    extension = path.substr(dot);
}

std::string lowerExtension(const std::string& path)
{
    std::string base;
    std::string extension;
    splitBaseName(path, base, extension);
    // Only the extension is returned; the base name is discarded.
    return asciiLower(std::move(extension));
}

std::string fileNameOnly(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderWithSlash(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // "a/b/c.png" gives "a/b/" and "/x" gives "/"; a name without '/' gives an empty folder, not
    // "./".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace common
