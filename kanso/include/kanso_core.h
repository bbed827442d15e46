// SPDX-License-Identifier: MIT
/* Kanso_Core: the image engine of Pavona (quantizer, Lanczos resampling and
 * free rotation, TIFF writer). A plain C interface: 32-bit integers, buffers
 * allocated and freed by the caller, no exception crosses it. */
#ifndef KANSO_CORE_H
#define KANSO_CORE_H

#include <stddef.h>
#include <stdint.h>

#if defined(KANSO_BUILDING)
#define KANSO_API __attribute__((visibility("default")))
#else
#define KANSO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Progress callback: per mille for gyudon and gyudon_rgba, percent for torikaradon.
 * Returns -1 to ask for a stop, else 0. */
typedef int32_t (*KansoProgressProc)(int32_t value);

/* Quantize options: 269 little-endian int32 values, 1076 bytes.
 * Colours are 0x00RRGGBB. */
typedef struct KansoQuantOptions {
    int32_t PaletteSize;        /* 2..256 */
    int32_t PresetColors[256];  /* slots 0..PresetCount - 1 used */
    int32_t PresetCount;        /* 0..256 */
    int32_t DitherMode;         /* 0 none, 1 Riemersma (Hilbert curve), 2 Floyd-Steinberg,
                                   3 Jarvis-Judice-Ninke, 4 ordered (Bayer); level 0 is none */
    int32_t DitherLevel;        /* 0..10 */
    int32_t WeightWB;           /* 0..20, neutral 10 */
    int32_t WeightYB;
    int32_t WeightCR;
    int32_t WeightGM;
    int32_t OutLevel;           /* 0 Web, 1 332, 2 333, 3 444, 4 555, 5 565, 6 666, 7 777, 8 888 */
    int32_t InLevel;            /* 0 5 bits, 1 6 bits, 2 7 bits, 3 8 bits */
    int32_t TransparentCorner;  /* -1 none, 0 left-top, 1 left-bottom, 2 right-top, 3 right-bottom */
    int32_t Priority;           /* used by the caller's job */
    int32_t Benchmark;          /* -1 when set, else 0; used by the caller's job */
} KansoQuantOptions;

/* Parameter record of the Lanczos8 (7) and Lanczos16 (8) methods. Of a
 * Table the engine checks only that its first entry is 16384 (L(0) L(0) in
 * 2.14 fixed point; a one-entry array will do) and works its kernels out
 * itself. Methods 6 and 9 take such a table as their whole record. */
typedef struct KansoLanczosParams {
    int32_t Lobes;              /* 8 or 16 */
    int32_t Reserved;           /* 10 */
    const int32_t* Table;       /* first entry 16384 */
} KansoLanczosParams;

/* Parameter record of the resize-then-rotate methods (256 + k). */
typedef struct KansoRotateParams {
    const int32_t* Table;       /* first entry 16384, as above */
    int32_t CanvasWidth;
    int32_t CanvasHeight;
    int32_t Reserved;
    double Angle;               /* radians, positive turns clockwise */
} KansoRotateParams;

/* Quantizes width x height colour values (0x00BBGGRR, rows top first) into
 * one palette index per pixel and a palette of *count entries (0x00BBGGRR).
 * Returns non-zero on success. */
KANSO_API int32_t gyudon(int32_t width, int32_t height, const int32_t* pixels,
                         uint8_t* indices, int32_t* palette, int32_t* count,
                         const KansoQuantOptions* options, KansoProgressProc progress,
                         int32_t reserved);

/* Quantizes width x height pixels with alpha (0xAABBGGRR: alpha in the top
 * byte, 0 fully transparent, 255 opaque; rows top first) into one palette
 * index per pixel and a palette of *count entries, also 0xAABBGGRR (256
 * values are written, unused ones 0). The options are those of gyudon; preset
 * colours are opaque entries.
 * - Colours are compared premultiplied by alpha, with alpha as a fourth axis
 *   weighing like one step in all three channels.
 * - Every pixel of alpha 0 maps to one entry 0x00000000 whatever its colour.
 *   The entry follows the presets and the corner's entry (with the palette
 *   full of presets it takes the last preset's place).
 * - The corner's entry is its pixel value (all alpha-0 pixels count as one)
 *   and stays exclusive.
 * - Dithering diffuses the error in premultiplied colour and in alpha.
 * - Input precision (InLevel) applies to alpha as well; output levels
 *   (OutLevel) apply to the colour only, alpha keeps 8 bits.
 * When every pixel is opaque, indices, count and palette colours are exactly
 * those of gyudon, each entry with alpha 255.
 * Returns non-zero on success; a stop through progress gives 0. */
KANSO_API int32_t gyudon_rgba(int32_t width, int32_t height, const uint32_t* pixels,
                              uint8_t* indices, uint32_t* palette, int32_t* count,
                              const KansoQuantOptions* options, KansoProgressProc progress,
                              int32_t reserved);

/* Resamples (and for methods from 256 rotates) three 8-bit planes.
 * transparentFlag -1 keeps transparentColor (0x00RRGGBB) exact, 0 not.
 * Returns non-zero on success. */
KANSO_API int32_t torikaradon(const uint8_t* srcRed, const uint8_t* srcGreen, const uint8_t* srcBlue,
                              int32_t srcWidth, int32_t srcHeight,
                              uint8_t* dstRed, uint8_t* dstGreen, uint8_t* dstBlue,
                              int32_t dstWidth, int32_t dstHeight,
                              int32_t transparentFlag, int32_t transparentColor,
                              KansoProgressProc progress, int32_t method, const void* params);

/* Writes a TIFF file. palette holds colour values (NULL for 24 bits),
 * paletteCount 2, 16, 256 or -1; compression 1, 32773, 5, 7 or 8; quality is
 * the JPEG quality for 7, the deflate level for 8, else 0.
 * Returns zero on failure. */
KANSO_API int32_t kakiagedon(const uint8_t* pixels, int32_t width, int32_t height,
                             const int32_t* palette, int32_t paletteCount, int32_t bitsPerPixel,
                             int32_t compression, int32_t quality, const char* fileName,
                             int32_t reserved);

/* Fills name and version (zero-terminated, cut to their sizes). */
KANSO_API int32_t yakinikukarubidon(char* name, int32_t nameSize, char* version, int32_t versionSize);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(KansoQuantOptions) == 1076, "option record is 1076 bytes");
static_assert(offsetof(KansoQuantOptions, PresetColors) == 4, "");
static_assert(offsetof(KansoQuantOptions, PresetCount) == 1028, "");
static_assert(offsetof(KansoQuantOptions, DitherMode) == 1032, "");
static_assert(offsetof(KansoQuantOptions, OutLevel) == 1056, "");
static_assert(offsetof(KansoQuantOptions, TransparentCorner) == 1064, "");
static_assert(offsetof(KansoQuantOptions, Benchmark) == 1072, "");
#else
_Static_assert(sizeof(KansoQuantOptions) == 1076, "option record is 1076 bytes");
#endif

#endif /* KANSO_CORE_H */
