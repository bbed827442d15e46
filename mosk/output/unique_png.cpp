#include "mosk/output/unique_png.h"

#include "common/image/png_conversions.h"
#include "common/image/png_object.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mosk {

common::Result<std::string> ReserveUniquePngName(const std::string& stem)
{
    for (long n = -1;; ++n) {
        const std::string candidate = n < 0 ? stem : stem + "_" + std::to_string(n);
        const std::string path = candidate + ".png";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            return common::makeError(common::ErrorCode::IoError,
                                     "cannot create " + path + ": " + std::strerror(errno));
    }
}

common::Result<void> WriteUniquePng(const common::TNkDIB& image, const TLmToolOption& options,
                                    const std::string& path)
{
    common::TPNGObject png;
    common::Result<void> result = common::ImageToPng(&image, &png);
    if (result) {
        common::ApplyPngWriterSettings(&png, options.PNGCompress1Button, options.PNGFilter1Button,
                                       options.InterlacePNG1Button);
        result = png.saveToFile(path);
    }
    if (!result)
        ::unlink(path.c_str());
    return result;
}

} // namespace mosk
