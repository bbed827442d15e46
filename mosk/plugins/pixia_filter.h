// SPDX-License-Identifier: MIT
/* The C interface between MOSK and Pixia filter plug-ins (shared objects
 * named "*.so" in the subfolders of the plug-in folder). Plain C so that
 * filters can be written in C or C++; a filter includes this header only and
 * links none of the host's libraries.
 *
 * Structures use the compiler's natural alignment and the machine's byte
 * order; host and filter are built for the same platform. Pointer-sized
 * members (the function tables) therefore take 4 bytes per slot on 32-bit
 * builds and 8 on 64-bit ones; every other size below is fixed. */
#ifndef PAVONA_PIXIA_FILTER_H
#define PAVONA_PIXIA_FILTER_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define PIXIA_EXPORT __attribute__((visibility("default")))
#else
#define PIXIA_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Interface versions the host serves (FilterGetTitle's version output). */
#define PIXIA_VERSION_DIB 0     /* FilterProc gets one bitmap block */
#define PIXIA_VERSION_LINES 10  /* FilterProc reads and writes rows through functions */

/* Sizes of the buffers the host hands over, terminating NUL included. */
#define PIXIA_TITLE_SIZE 256
#define PIXIA_FOLDER_SIZE 256

/* The message a filter sends to the host window to report progress. */
#define PIXIA_WM_USER 0x400u
#define PIXIA_STATUS_CLEAR 0u    /* empty status text */
#define PIXIA_STATUS_PERCENT 3u  /* lParam: the percentage, shown as "<n>%" */
#define PIXIA_STATUS_TEXT 14u    /* lParam: pointer to a NUL-terminated UTF-8 text */

/* The host window: what a filter passes messages to. The same pointer comes
 * with every call; a filter must not keep it after the call returns. */
typedef struct PixiaHostWindow PixiaHostWindow;
struct PixiaHostWindow {
    uint32_t size; /* sizeof(PixiaHostWindow) */
    void* context; /* the host's own */
    /* Delivers a message synchronously and returns the host's answer. */
    intptr_t (*send_message)(PixiaHostWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
};

static inline intptr_t pixia_send_message(PixiaHostWindow* window, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam)
{
    if (window == NULL || window->send_message == NULL)
        return 0;
    return window->send_message(window, message, wParam, lParam);
}

/* Interface 0: one memory block, this header followed by the rows of
 * 24-bit pixels (blue, green, red), each row padded to a multiple of 4 bytes,
 * the bottom row first. */
typedef struct PixiaBitmapInfoHeader {
    uint32_t biSize; /* 40 */
    int32_t biWidth;
    int32_t biHeight; /* positive: bottom row first */
    uint16_t biPlanes; /* 1 */
    uint16_t biBitCount; /* 24 */
    uint32_t biCompression; /* 0 */
    uint32_t biSizeImage; /* 0 */
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} PixiaBitmapInfoHeader;

/* Bytes per row of the interface 0 block. */
#define PIXIA_DIB_ROW_BYTES(width) ((((size_t)(width) * 3u - 1u) / 4u + 1u) * 4u)

/* Interface 10: rows are read and written through these. Coordinates are
 * relative to the filter area's top-left corner; the buffer holds
 * (x1 - x0 + 1) pixels of 3 bytes (blue, green, red). Both return -1.
 * ReadLine serves rows and columns outside the area (clamped to the image);
 * WriteLine stores only the columns inside the area. */
typedef int32_t (*PixiaLineFn)(int32_t y, int32_t x0, int32_t x1, uint8_t* buffer);

#define PIXIA_IMAGE_DESC_SIZE 140
#define PIXIA_FUNCTION_SLOTS 19
#define PIXIA_WORK_AREA_SIZE 256

typedef struct PixiaImageDesc {
    int32_t width; /* of the filter area */
    int32_t height;
    int32_t bitCount; /* 24 */
    uint8_t reserved[PIXIA_IMAGE_DESC_SIZE - 12];
} PixiaImageDesc;

/* Slot 0: ReadLine (source) or WriteLine (destination). Slots 1 and 2: do
 * nothing and return -1. The other slots are NULL. */
typedef struct PixiaLineFunctions {
    PixiaLineFn slot[PIXIA_FUNCTION_SLOTS];
} PixiaLineFunctions;

typedef struct PixiaWorkArea {
    uint8_t bytes[PIXIA_WORK_AREA_SIZE];
} PixiaWorkArea;

#ifdef __cplusplus
#define PIXIA_STATIC_ASSERT static_assert
#else
#define PIXIA_STATIC_ASSERT _Static_assert
#endif

PIXIA_STATIC_ASSERT(sizeof(PixiaBitmapInfoHeader) == 40, "the bitmap header is 40 bytes");
PIXIA_STATIC_ASSERT(offsetof(PixiaBitmapInfoHeader, biWidth) == 4, "width at 4");
PIXIA_STATIC_ASSERT(offsetof(PixiaBitmapInfoHeader, biHeight) == 8, "height at 8");
PIXIA_STATIC_ASSERT(offsetof(PixiaBitmapInfoHeader, biBitCount) == 14, "bit count at 14");
PIXIA_STATIC_ASSERT(offsetof(PixiaBitmapInfoHeader, biClrImportant) == 36, "last member at 36");
PIXIA_STATIC_ASSERT(sizeof(PixiaImageDesc) == PIXIA_IMAGE_DESC_SIZE, "the image description is 140 bytes");
PIXIA_STATIC_ASSERT(offsetof(PixiaImageDesc, width) == 0, "width at 0");
PIXIA_STATIC_ASSERT(offsetof(PixiaImageDesc, height) == 4, "height at 4");
PIXIA_STATIC_ASSERT(offsetof(PixiaImageDesc, bitCount) == 8, "bits per pixel at 8");
PIXIA_STATIC_ASSERT(sizeof(PixiaLineFunctions) == PIXIA_FUNCTION_SLOTS * sizeof(PixiaLineFn),
                    "19 function slots, nothing else");
PIXIA_STATIC_ASSERT(sizeof(PixiaWorkArea) == PIXIA_WORK_AREA_SIZE, "the work area is 256 bytes");

/* Exported functions, looked up by these names, and their types.
 *
 * FilterGetTitle: copies the title (NUL-terminated, at most 255 characters)
 * to title, sets *hasOption non-zero when FilterOption shows a dialog and
 * *version to 0 or 10 (the host presets both to 0).
 *
 * FilterProc: changes the pixels it is given; the result is not read. The
 * arguments depend on the version; optionFolder is the option folder with a
 * trailing '/'.
 *
 * FilterOption: the plug-in's option dialog; *reserved is 0 and not read
 * afterwards. */
typedef int32_t (*PixiaFilterGetTitleFn)(PixiaHostWindow* window, char* title, int32_t* hasOption,
                                         int32_t* version);
typedef int32_t (*PixiaFilterProcDibFn)(PixiaHostWindow* window, PixiaBitmapInfoHeader* image, int32_t reserved1,
                                        const char* optionFolder, int32_t reserved2);
typedef int32_t (*PixiaFilterProcLinesFn)(PixiaHostWindow* window, PixiaImageDesc* image,
                                          const PixiaLineFunctions* destination, const PixiaLineFunctions* source,
                                          const char* optionFolder, PixiaWorkArea* work);
typedef int32_t (*PixiaFilterOptionFn)(PixiaHostWindow* window, const char* optionFolder, uint8_t* reserved);

#ifdef __cplusplus
}
#endif

#endif /* PAVONA_PIXIA_FILTER_H */
