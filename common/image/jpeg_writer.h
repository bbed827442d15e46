// SPDX-License-Identifier: MIT
#pragma once
// TNkDIB to baseline or progressive JPEG through libjpeg-turbo.
//
// The file is always full colour (YCbCr, 2x2 chroma subsampling as libjpeg
// sets by default): indexed images are expanded through their palette.
// Quality 0..100 follows libjpeg's scaling of its standard tables (values
// outside are clamped; 0 counts as 1).

#include "common/image/nkdib.h"
#include "common/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace common {

struct JpegWriteOptions {
    int quality = 92;
    bool progressive = false;
};

// The JPEG file's bytes; empty images are refused.
Result<std::vector<std::uint8_t>> encodeJpeg(const TNkDIB& image, const JpegWriteOptions& options);

// encodeJpeg written over path atomically: on any error path is left as it was.
Result<void> writeJpegFile(const std::string& path, const TNkDIB& image, const JpegWriteOptions& options);

} // namespace common
