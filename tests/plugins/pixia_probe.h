// SPDX-License-Identifier: MIT
/* What the probe filter saw on its last calls; the tests read it through
 * the exported ProbeState() while they keep the probe loaded themselves. */
#ifndef PAVONA_PIXIA_PROBE_H
#define PAVONA_PIXIA_PROBE_H

#include "pixia_filter.h"

#define PROBE_BLOCK_MAX 4096

typedef struct PixiaProbeState {
    /* FilterGetTitle */
    int32_t presetOption; /* *hasOption as the host passed it */
    int32_t presetVersion;
    PixiaHostWindow* titleWindow;
    /* FilterProc, interface 0 */
    int32_t dibCalled;
    PixiaBitmapInfoHeader header;
    int32_t reserved1, reserved2;
    uint8_t block[PROBE_BLOCK_MAX]; /* header and rows as handed over */
    size_t blockSize;
    /* FilterProc, interface 10 */
    int32_t linesCalled;
    PixiaImageDesc desc;
    int32_t readIsSlot0, writeIsSlot0;       /* slot 0 of each table is set, and differs */
    int32_t slot12Results[4];                /* destination 1, 2, source 1, 2 */
    int32_t slotsAfter2AreNull;
    int32_t workAreaZero;
    int32_t lineResults[2];                  /* ReadLine, WriteLine */
    /* both FilterProc forms */
    PixiaHostWindow* procWindow;
    char procFolder[PIXIA_FOLDER_SIZE];
    /* FilterOption */
    int32_t optionCalled;
    uint8_t optionByte;
    PixiaHostWindow* optionWindow;
    char optionFolder[PIXIA_FOLDER_SIZE];
} PixiaProbeState;

typedef PixiaProbeState* (*PixiaProbeStateFn)(void);

#endif
