#pragma once
// The caption every document shares: label + " : (" + width + " x " +
// height + " x " + depth + ")".

#include <string>

namespace mosk {

inline constexpr const char* kLabelFromHere = "from here";
inline constexpr const char* kLabelFromClipboard = "from clipboard";
inline constexpr const char* kLabelFromTwain = "from TWAIN";

// The depth shown: the source bit depth when it is not -1 (a GIF file's own
// depth), else the buffer's bits per pixel.
int captionDepth(int sourceBitDepth, int bitCount);
std::string documentCaption(const std::string& label, int width, int height, int depth);

// Splits a path into the base name (full path without extension) and the
// extension with its dot, in the case it is written. A dot in a folder name
// or a leading dot of a hidden file starts no extension.
void splitBaseName(const std::string& path, std::string& baseName, std::string& extension);
// The file name without its folder.
std::string fileNameOnly(const std::string& path);

} // namespace mosk
