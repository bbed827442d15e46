#include "mosk/shell/image_loader.h"

#include "common/image/bmp_codec.h"

namespace mosk {

common::Result<LoadedImage> LoadImageFile(const std::string& path, FallbackReader)
{
    auto image = common::readBmpFile(path);
    if (!image)
        return image.error();
    LoadedImage loaded;
    loaded.image = std::move(image).value();
    return loaded;
}

} // namespace mosk
