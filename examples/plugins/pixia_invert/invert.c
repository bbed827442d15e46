// SPDX-License-Identifier: MIT
/* A sample filter for interface 0: turns the pixels it is given into their
 * complement (255 - value in every channel). It has no option dialog and
 * reports its progress in the host's status bar. */

#include "pixia_filter.h"

#include <string.h>

PIXIA_EXPORT int32_t FilterGetTitle(PixiaHostWindow* window, char* title, int32_t* hasOption, int32_t* version);
PIXIA_EXPORT int32_t FilterProc(PixiaHostWindow* window, PixiaBitmapInfoHeader* image, int32_t reserved1,
                                const char* optionFolder, int32_t reserved2);

static const char kTitle[] = "Invert";

int32_t FilterGetTitle(PixiaHostWindow* window, char* title, int32_t* hasOption, int32_t* version)
{
    (void)window;
    // strncpy leaves the title unterminated when kTitle fills the buffer, so the last byte is set
    // to '\0' by hand and the title is cut to PIXIA_TITLE_SIZE - 1 characters.
    strncpy(title, kTitle, PIXIA_TITLE_SIZE - 1);
    title[PIXIA_TITLE_SIZE - 1] = '\0';
    *hasOption = 0;
    *version = PIXIA_VERSION_DIB;
    return 0;
}

int32_t FilterProc(PixiaHostWindow* window, PixiaBitmapInfoHeader* image, int32_t reserved1,
                   const char* optionFolder, int32_t reserved2)
{
    (void)reserved1;
    (void)optionFolder;
    (void)reserved2;
    // Only 24-bit pictures whose header size matches and whose width and height are positive are
    // processed; a negative (top-down) height is refused as well, and -1 comes back with no pixel
    // touched.
    if (image == NULL || image->biSize != sizeof(PixiaBitmapInfoHeader) || image->biBitCount != 24 ||
        image->biWidth <= 0 || image->biHeight <= 0)
        return -1;

    // Each row is padded to rowBytes, but only its first width * 3 bytes are inverted, so the
    // padding bytes stay as they were.
    const size_t rowBytes = PIXIA_DIB_ROW_BYTES(image->biWidth);
    const size_t pixelBytes = (size_t)image->biWidth * 3u;
    // The rows are taken to start right after the header, since a 24-bit picture carries no
    // palette here.
    uint8_t* rows = (uint8_t*)image + image->biSize;
    int32_t shown = -1;
    for (int32_t y = 0; y < image->biHeight; ++y) {
        uint8_t* row = rows + (size_t)y * rowBytes;
        for (size_t i = 0; i < pixelBytes; ++i)
            row[i] = (uint8_t)(255u - row[i]);
        // The 64-bit product keeps (y + 1) * 100 from overflowing on tall pictures.
        const int32_t percent = (int32_t)((int64_t)(y + 1) * 100 / image->biHeight);
        // A report goes out only when the tens digit changes: with height 200, rows 1 to 19 send
        // nothing and row 20 sends 10.
        if (percent / 10 != shown / 10) {
            shown = percent;
            pixia_send_message(window, PIXIA_WM_USER, PIXIA_STATUS_PERCENT, percent);
        }
    }
    pixia_send_message(window, PIXIA_WM_USER, PIXIA_STATUS_CLEAR, 0);
    return 0;
}
