#include "mosk/documents/document_caption.h"

namespace mosk {

int captionDepth(int sourceBitDepth, int bitCount)
{
    return sourceBitDepth != -1 ? sourceBitDepth : bitCount;
}

std::string documentCaption(const std::string& label, int width, int height, int depth)
{
    return label + " : (" + std::to_string(width) + " x " + std::to_string(height) + " x " +
           std::to_string(depth) + ")";
}

void splitBaseName(const std::string& path, std::string& baseName, std::string& extension)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart || dot == nameStart) {
        baseName = path;
        extension.clear();
        return;
    }
    baseName = path.substr(0, dot);
    extension = path.substr(dot);
}

std::string fileNameOnly(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace mosk
