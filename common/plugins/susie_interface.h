// SPDX-License-Identifier: MIT
/* The C interface between the host and its import plug-ins (".spi" shared
 * objects). Plain C so that plug-ins can be written in C or C++; a plug-in
 * includes this header only and never links the host's libraries.
 *
 * Structures use the compiler's natural alignment (no packing) and the
 * machine's byte order; host and plug-in are built for the same platform. */
#ifndef PAVONA_SUSIE_INTERFACE_H
#define PAVONA_SUSIE_INTERFACE_H

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define SUSIE_EXPORT __attribute__((visibility("default")))
#else
#define SUSIE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* GetPluginInfo(0): the interface version; the host loads import plug-ins only. */
#define SUSIE_API_IMPORT "00IN"

/* Low three bits of the flag argument: where buf/len point. */
#define SUSIE_INPUT_MASK 7u
#define SUSIE_INPUT_FILE 0u   /* buf: file name (zero-terminated), len: offset of the data in the file */
#define SUSIE_INPUT_MEMORY 1u /* buf: the data, len: its size in bytes */

/* IsSupported is given the first SUSIE_HEAD_SIZE bytes of the file, zero-padded. */
#define SUSIE_HEAD_SIZE 2048

/* Return codes. */
#define SUSIE_NOT_IMPLEMENTED (-1)
#define SUSIE_OK 0
#define SUSIE_ABORTED 1        /* the progress callback asked to stop */
#define SUSIE_UNKNOWN_FORMAT 2
#define SUSIE_BROKEN_DATA 3
#define SUSIE_NO_MEMORY 4      /* cannot allocate memory */
#define SUSIE_MEMORY_ERROR 5
#define SUSIE_READ_ERROR 6     /* the file cannot be read */
#define SUSIE_INTERNAL_ERROR 8

typedef struct SusiePictureInfo {
    int32_t left, top;          /* where the picture is placed; usually 0 */
    int32_t width, height;      /* pixels */
    uint16_t x_density, y_density;
    int16_t colorDepth;         /* bits per pixel */
    void* hInfo;                /* zero-terminated text or NULL; freed like the picture handles */
} SusiePictureInfo;

/* The 40-byte header at the start of the BITMAPINFO handle, laid out as in
 * a DIB (little-endian on every platform the host runs on). A colour table
 * of 4-byte entries (blue, green, red, 0) follows it: biClrUsed entries, or
 * 2^biBitCount when biClrUsed is 0 and biBitCount <= 8. */
typedef struct SusieBitmapInfoHeader {
    uint32_t biSize;            /* 40 */
    int32_t biWidth;
    int32_t biHeight;           /* positive: rows bottom first */
    uint16_t biPlanes;          /* 1 */
    uint16_t biBitCount;        /* 1, 4, 8, 16, 24 or 32 */
    uint32_t biCompression;     /* 0 (plain rows) or 3 (bit masks, 16/32 bits) */
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} SusieBitmapInfoHeader;

#ifdef __cplusplus
static_assert(sizeof(SusieBitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");
#else
_Static_assert(sizeof(SusieBitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");
#endif

/* Called by the plug-in while it decodes; a non-zero return asks it to stop
 * (it then returns SUSIE_ABORTED). */
typedef int32_t (*SusieProgressCallback)(int32_t num, int32_t denom, intptr_t lData);

/* Exported functions, by name, and their types. */
typedef int32_t (*SusieGetPluginInfoFn)(int32_t infono, char* buf, int32_t buflen);
typedef int32_t (*SusieIsSupportedFn)(const char* filename, const void* head);
typedef int32_t (*SusieGetPictureInfoFn)(const char* buf, intptr_t len, uint32_t flag,
                                         SusiePictureInfo* info);
typedef int32_t (*SusieGetPictureFn)(const char* buf, intptr_t len, uint32_t flag, void** pHBInfo,
                                     void** pHBm, SusieProgressCallback progress, intptr_t lData);
typedef void (*SusieFreeFn)(void* handle);

/* A plug-in defines SUSIE_DECLARE_EXPORTS before including this header so
 * that the compiler checks its definitions against these. GetPictureInfo,
 * GetPreview and SusieFree are optional. */
#ifdef SUSIE_DECLARE_EXPORTS
SUSIE_EXPORT int32_t GetPluginInfo(int32_t infono, char* buf, int32_t buflen);
SUSIE_EXPORT int32_t IsSupported(const char* filename, const void* head);
SUSIE_EXPORT int32_t GetPictureInfo(const char* buf, intptr_t len, uint32_t flag, SusiePictureInfo* info);
SUSIE_EXPORT int32_t GetPicture(const char* buf, intptr_t len, uint32_t flag, void** pHBInfo, void** pHBm,
                                SusieProgressCallback progress, intptr_t lData);
SUSIE_EXPORT int32_t GetPreview(const char* buf, intptr_t len, uint32_t flag, void** pHBInfo, void** pHBm,
                                SusieProgressCallback progress, intptr_t lData);
SUSIE_EXPORT void SusieFree(void* handle);
#endif

#ifdef __cplusplus
}
#endif

#endif /* PAVONA_SUSIE_INTERFACE_H */
