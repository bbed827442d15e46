#pragma once
// Saving an image as TIFF: lays the image out as the engine's TIFF writer
// (`kakiagedon`) wants it and tells the user when the write fails.

#include "common/image/nkdib.h"
#include "common/prompts/prompts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mosk {

// Compression codes the engine accepts; Quality is the JPEG quality (0..100)
// for kTiffJpeg and the deflate level (0..9) for kTiffDeflate.
inline constexpr int kTiffNone = 1;
inline constexpr int kTiffPackBits = 32773;
inline constexpr int kTiffLzw = 5;
inline constexpr int kTiffJpeg = 7;
inline constexpr int kTiffDeflate = 8;

inline constexpr const char* kTiffCannotWrite = "cannot write.";

// The engine's arguments. pixels holds all rows top first with nothing at row
// ends: 1 and 4 bits pack pixel k from the most significant bits of byte
// k * bits / 8 on, so rows usually start mid-byte; 8 bits are one index per
// byte; 24 bits the bytes red, green, blue. palette holds 0x00BBGGRR values,
// paletteCount (2, 16 or 256) entries, or nothing with -1 for 24 bits.
struct TiffBuffers {
    std::vector<std::uint8_t> pixels;
    std::vector<std::int32_t> palette;
    int paletteCount = -1;
    int bits = 24;
};

// The buffers for the image as it is (the palette padded with black).
TiffBuffers BuildTiffBuffers(const common::TNkDIB& image);

// The buffers for a save with this compression: JPEG takes full colour
// only, so indexed images go through their palette to 24 bits first.
TiffBuffers PrepareTiffCall(const common::TNkDIB& image, int compression);

class TVxTiffOut {
public:
    // Takes a copy; the caller's image is never changed.
    void AssignImage(const common::TNkDIB& image) { Image = image; }
    void SetCompression(int code) { Compression = code; }

    // Writes Image to fileName (created or replaced by the engine; a failed
    // write leaves an existing file as it was). On failure shows "cannot
    // write." through prompts and still returns normally; the result only
    // tells callers that care. std::bad_alloc while building the buffers
    // propagates.
    bool WriteTiff(const std::string& fileName, common::Prompts& prompts);

    common::TNkDIB Image;
    int Compression = 0;
    int Quality = 0;
};

} // namespace mosk
