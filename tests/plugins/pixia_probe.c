// SPDX-License-Identifier: MIT
/* A filter for the host tests: records what the host hands over (see
 * pixia_probe.h) and inverts the area, interface 0 or 10 as PROBE_VERSION
 * says. It reports "42%" through the host window while it runs.
 * PROBE_NO_PROC leaves FilterProc out; PROBE_OPTION exports FilterOption
 * and reports an option dialog; PROBE_KEEP_PIXELS (interface 0) changes
 * nothing. */

#include "pixia_probe.h"

#include <string.h>

#ifndef PROBE_VERSION
// Interface 0 is the default when the build gives no PROBE_VERSION; the value chooses which
// FilterProc signature is compiled and is what FilterGetTitle reports back to the host.
#define PROBE_VERSION 0
#endif
#ifndef PROBE_TITLE
#define PROBE_TITLE "probe"
#endif
#ifndef PROBE_OPTION
// With 0, FilterGetTitle tells the host there is no option dialog and FilterOption is not compiled
// in.
#define PROBE_OPTION 0
#endif

// One record is shared by every entry point and starts zeroed as static storage. Each call
// overwrites only its own fields, so values from earlier calls stay until the library is unloaded.
static PixiaProbeState g_state;

PIXIA_EXPORT PixiaProbeState* ProbeState(void);
// Returns the address of the shared record, so tests read it in place rather than a copy taken at
// the time of the call.
PixiaProbeState* ProbeState(void)
{
    return &g_state;
}

// The whole buffer is cleared first, so a shorter folder, or a null one (kept as an empty string),
// leaves nothing from an earlier call. At most PIXIA_FOLDER_SIZE - 1 bytes are copied, so the last
// byte stays NUL.
static void keepFolder(char* target, const char* folder)
{
    memset(target, 0, PIXIA_FOLDER_SIZE);
    if (folder != NULL)
        strncpy(target, folder, PIXIA_FOLDER_SIZE - 1);
}

PIXIA_EXPORT int32_t FilterGetTitle(PixiaHostWindow* window, char* title, int32_t* hasOption, int32_t* version);
int32_t FilterGetTitle(PixiaHostWindow* window, char* title, int32_t* hasOption, int32_t* version)
{
    g_state.titleWindow = window;
    // The host's preset values are saved before the two lines below overwrite them; in the other
    // order the tests would only see the probe's own answers.
    g_state.presetOption = *hasOption;
    g_state.presetVersion = *version;
    strncpy(title, PROBE_TITLE, PIXIA_TITLE_SIZE - 1);
    // strncpy leaves no terminator when it truncates, so the last byte is set here.
    title[PIXIA_TITLE_SIZE - 1] = '\0';
    *hasOption = PROBE_OPTION;
    *version = PROBE_VERSION;
    return 0;
}

#ifndef PROBE_NO_PROC
#if PROBE_VERSION == 10
PIXIA_EXPORT int32_t FilterProc(PixiaHostWindow* window, PixiaImageDesc* image, const PixiaLineFunctions* destination,
                                const PixiaLineFunctions* source, const char* optionFolder, PixiaWorkArea* work);
int32_t FilterProc(PixiaHostWindow* window, PixiaImageDesc* image, const PixiaLineFunctions* destination,
                   const PixiaLineFunctions* source, const char* optionFolder, PixiaWorkArea* work)
{
    g_state.linesCalled = 1;
    g_state.procWindow = window;
    keepFolder(g_state.procFolder, optionFolder);
    g_state.desc = *image;
    // True only when the read function exists and is not the same function as the write one.
    g_state.readIsSlot0 = source->slot[0] != NULL && source->slot[0] != destination->slot[0];
    g_state.writeIsSlot0 = destination->slot[0] != NULL;
    g_state.slot12Results[0] = destination->slot[1](0, 0, 0, NULL);
    g_state.slot12Results[1] = destination->slot[2](0, 0, 0, NULL);
    g_state.slot12Results[2] = source->slot[1](0, 0, 0, NULL);
    g_state.slot12Results[3] = source->slot[2](0, 0, 0, NULL);
    // Starts at 1 and is cleared by any slot from 3 on that is set in either table.
    g_state.slotsAfter2AreNull = 1;
    for (int i = 3; i < PIXIA_FUNCTION_SLOTS; ++i)
        if (source->slot[i] != NULL || destination->slot[i] != NULL)
            g_state.slotsAfter2AreNull = 0;
    g_state.workAreaZero = 1;
    for (int i = 0; i < PIXIA_WORK_AREA_SIZE; ++i)
        if (work->bytes[i] != 0)
            g_state.workAreaZero = 0;

    pixia_send_message(window, PIXIA_WM_USER, PIXIA_STATUS_TEXT, (intptr_t) "probe running");
    pixia_send_message(window, PIXIA_WM_USER, PIXIA_STATUS_PERCENT, 42);
    // The row holds 256 pixels of 3 bytes each. Wider images get -1 before any line is read,
    // although both status messages have already gone out.
    uint8_t row[3 * 256];
    if (image->width > 256)
        return -1;
    for (int32_t y = 0; y < image->height; ++y) {
        // The last argument before the buffer is the end column, so 0 to width - 1 covers the full
        // row. lineResults keeps only the results for the last row.
        g_state.lineResults[0] = source->slot[0](y, 0, image->width - 1, row);
        // Each of the 3 * width bytes is inverted, e.g. 10 becomes 245.
        for (int32_t i = 0; i < image->width * 3; ++i)
            row[i] = (uint8_t)(255 - row[i]);
        g_state.lineResults[1] = destination->slot[0](y, 0, image->width - 1, row);
    }
    return 0;
}
#else
PIXIA_EXPORT int32_t FilterProc(PixiaHostWindow* window, PixiaBitmapInfoHeader* image, int32_t reserved1,
                                const char* optionFolder, int32_t reserved2);
int32_t FilterProc(PixiaHostWindow* window, PixiaBitmapInfoHeader* image, int32_t reserved1,
                   const char* optionFolder, int32_t reserved2)
{
    g_state.dibCalled = 1;
    g_state.procWindow = window;
    keepFolder(g_state.procFolder, optionFolder);
    g_state.header = *image;
    g_state.reserved1 = reserved1;
    g_state.reserved2 = reserved2;
    // The size is the header plus every padded row. blockSize keeps this full value even when the
    // copy is cut at PROBE_BLOCK_MAX.
    const size_t rowBytes = PIXIA_DIB_ROW_BYTES(image->biWidth);
    const size_t size = sizeof(PixiaBitmapInfoHeader) + rowBytes * (size_t)image->biHeight;
    g_state.blockSize = size;
    memcpy(g_state.block, image, size < PROBE_BLOCK_MAX ? size : PROBE_BLOCK_MAX);

    pixia_send_message(window, PIXIA_WM_USER, PIXIA_STATUS_TEXT, (intptr_t) "probe running");
    pixia_send_message(window, PIXIA_WM_USER, PIXIA_STATUS_PERCENT, 42);
#ifndef PROBE_KEEP_PIXELS
    // Rows follow the header directly. Only the first 3 * biWidth bytes of each row are inverted,
    // so row padding keeps the host's bytes.
    uint8_t* rows = (uint8_t*)image + sizeof(PixiaBitmapInfoHeader);
    for (int32_t y = 0; y < image->biHeight; ++y)
        for (size_t i = 0; i < (size_t)image->biWidth * 3u; ++i)
            rows[(size_t)y * rowBytes + i] = (uint8_t)(255 - rows[(size_t)y * rowBytes + i]);
#endif
    return 0;
}
#endif
#endif

#if PROBE_OPTION
PIXIA_EXPORT int32_t FilterOption(PixiaHostWindow* window, const char* optionFolder, uint8_t* reserved);
int32_t FilterOption(PixiaHostWindow* window, const char* optionFolder, uint8_t* reserved)
{
    // Records the window, the first byte of the reserved buffer and the folder, so tests can check
    // what the host passes to the option dialog.
    g_state.optionCalled = 1;
    g_state.optionWindow = window;
    g_state.optionByte = *reserved;
    keepFolder(g_state.optionFolder, optionFolder);
    return 0;
}
#endif
