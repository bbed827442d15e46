// SPDX-License-Identifier: MIT
/* A test import plug-in for files starting "PVWT" + a mode letter. It has a
 * preview, and modes that return error codes or headers the host must
 * refuse. Built plainly it has no SusieFree (the host frees with free());
 * with PREVIEW_OWN_ALLOCATOR its handles can only be released by its
 * SusieFree, which counts them (TestFreedHandles).
 *
 * GetPicture: 3 x 2, 24 bits, pixel (x, y) = red 80x, green 100y, blue 7.
 * GetPreview: 1 x 1, 8 bits, colour red. */

#define SUSIE_DECLARE_EXPORTS
#include "susie_interface.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kHeadSize = 6 };

#ifdef PREVIEW_OWN_ALLOCATOR
/* Handles point 16 bytes into a tagged block: free() on them would crash. */
enum { kTagSize = 16 };
static const char kTag[kTagSize] = "preview handle";
static int32_t freedHandles;

SUSIE_EXPORT int32_t TestFreedHandles(void);

static void* allocate(size_t size)
{
    unsigned char* block = malloc(kTagSize + size);
    if (block == NULL)
        return NULL;
    memcpy(block, kTag, kTagSize);
    memset(block + kTagSize, 0, size);
    return block + kTagSize;
}

static void release(void* handle)
{
    if (handle != NULL)
        free((unsigned char*)handle - kTagSize);
}

void SusieFree(void* handle)
{
    unsigned char* block;
    if (handle == NULL)
        return;
    block = (unsigned char*)handle - kTagSize;
    if (memcmp(block, kTag, kTagSize) != 0)
        abort();
    memset(block, 0, kTagSize);
    free(block);
    ++freedHandles;
}

int32_t TestFreedHandles(void)
{
    return freedHandles;
}
#else
static void* allocate(size_t size)
{
    return calloc(1, size);
}

static void release(void* handle)
{
    free(handle);
}
#endif

static const char* const kInfo[] = {SUSIE_API_IMPORT, "preview test plug-in", "*.pvw", "Preview test",
                                    "*.*", "All files", "*.pv2;*", "Preview test 2"};

int32_t GetPluginInfo(int32_t infono, char* buf, int32_t buflen)
{
    size_t n;
    if (infono < 0 || infono >= (int32_t)(sizeof kInfo / sizeof kInfo[0]) || buf == NULL || buflen <= 0)
        return 0;
    n = strlen(kInfo[infono]);
    if (n > (size_t)buflen - 1)
        n = (size_t)buflen - 1;
    memcpy(buf, kInfo[infono], n);
    buf[n] = '\0';
    return (int32_t)n;
}

int32_t IsSupported(const char* filename, const void* head)
{
    return filename != NULL && head != NULL && memcmp(head, "PVWT", 4) == 0;
}

/* The first kHeadSize bytes: magic, mode letter, argument. */
static int readHead(const char* buf, intptr_t len, uint32_t flag, unsigned char* head)
{
    memset(head, 0, kHeadSize);
    if ((flag & SUSIE_INPUT_MASK) == SUSIE_INPUT_MEMORY) {
        memcpy(head, buf, len < kHeadSize ? (size_t)len : kHeadSize);
    } else {
        FILE* file = fopen(buf, "rb");
        size_t got;
        if (file == NULL)
            return 0;
        got = fread(head, 1, kHeadSize, file);
        fclose(file);
        if (got < 5)
            return 0;
    }
    return memcmp(head, "PVWT", 4) == 0;
}

static int32_t answer(SusieBitmapInfoHeader* info, size_t bitsSize, void** pHBInfo, void** pHBm)
{
    SusieBitmapInfoHeader* handle = allocate(sizeof *info + 1024); /* room for a colour table */
    unsigned char* bits = allocate(bitsSize);
    if (handle == NULL || bits == NULL) {
        release(handle);
        release(bits);
        return SUSIE_NO_MEMORY;
    }
    memcpy(handle, info, sizeof *info);
    *pHBInfo = handle;
    *pHBm = bits;
    return SUSIE_OK;
}

static void setHeader(SusieBitmapInfoHeader* info, int32_t width, int32_t height, uint16_t bitCount)
{
    memset(info, 0, sizeof *info);
    info->biSize = 40;
    info->biWidth = width;
    info->biHeight = height;
    info->biPlanes = 1;
    info->biBitCount = bitCount;
}

/* The 3 x 2 picture; rows bottom first unless topDown. */
static int32_t picture(int topDown, void** pHBInfo, void** pHBm)
{
    SusieBitmapInfoHeader info;
    unsigned char* bits;
    int x;
    int y;
    int32_t rc;
    setHeader(&info, 3, topDown ? -2 : 2, 24);
    rc = answer(&info, 2 * 12, pHBInfo, pHBm);
    if (rc != SUSIE_OK)
        return rc;
    bits = *pHBm;
    for (y = 0; y < 2; ++y) {
        unsigned char* row = bits + (topDown ? y : 1 - y) * 12;
        for (x = 0; x < 3; ++x) {
            row[3 * x] = 7;
            row[3 * x + 1] = (unsigned char)(100 * y);
            row[3 * x + 2] = (unsigned char)(80 * x);
        }
    }
    return SUSIE_OK;
}

/* 2 x 1, 32 bits with colour masks after the header: red, then blue. */
static int32_t maskedPicture(void** pHBInfo, void** pHBm)
{
    static const uint32_t masks[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
    static const uint32_t pixels[2] = {0x000000FF, 0x00FF0000};
    SusieBitmapInfoHeader info;
    int32_t rc;
    setHeader(&info, 2, 1, 32);
    info.biCompression = 3;
    rc = answer(&info, sizeof pixels, pHBInfo, pHBm);
    if (rc != SUSIE_OK)
        return rc;
    memcpy((unsigned char*)*pHBInfo + 40, masks, sizeof masks);
    memcpy(*pHBm, pixels, sizeof pixels);
    return SUSIE_OK;
}

int32_t GetPicture(const char* buf, intptr_t len, uint32_t flag, void** pHBInfo, void** pHBm,
                   SusieProgressCallback progress, intptr_t lData)
{
    unsigned char head[kHeadSize];
    SusieBitmapInfoHeader info;
    if (!readHead(buf, len, flag, head))
        return SUSIE_READ_ERROR;
    /* The host's callback must let the plug-in go on. */
    if (progress == NULL || progress(0, 1, lData) != 0)
        return SUSIE_ABORTED;
    setHeader(&info, 1, 1, 24);
    switch (head[4]) {
    case 'P':
    case 'F':
        return picture(0, pHBInfo, pHBm);
    case 'T':
        return picture(1, pHBInfo, pHBm);
    case 'M':
        return maskedPicture(pHBInfo, pHBm);
    case 'E':
        return (int32_t)(signed char)head[5];
    case 'N':
        return SUSIE_OK;
    case 'W':
        info.biWidth = 70000;
        break;
    case 'Z':
        info.biHeight = 0;
        break;
    case 'B':
        info.biBitCount = 7;
        break;
    case 'C':
        info.biBitCount = 8;
        info.biClrUsed = 300;
        break;
    case 'R':
        info.biBitCount = 8;
        info.biCompression = 1;
        break;
    case 'S':
        info.biSize = 12;
        break;
    default:
        return SUSIE_UNKNOWN_FORMAT;
    }
    /* A header the host must refuse, with a pixel handle too small for it. */
    return answer(&info, 4, pHBInfo, pHBm);
}

int32_t GetPreview(const char* buf, intptr_t len, uint32_t flag, void** pHBInfo, void** pHBm,
                   SusieProgressCallback progress, intptr_t lData)
{
    unsigned char head[kHeadSize];
    SusieBitmapInfoHeader info;
    uint32_t* palette;
    int32_t rc;
    (void)progress;
    (void)lData;
    if (!readHead(buf, len, flag, head))
        return SUSIE_READ_ERROR;
    if (head[4] != 'P')
        return SUSIE_BROKEN_DATA;
    setHeader(&info, 1, 1, 8);
    info.biClrUsed = 2;
    rc = answer(&info, 4, pHBInfo, pHBm);
    if (rc != SUSIE_OK)
        return rc;
    palette = (uint32_t*)((unsigned char*)*pHBInfo + 40);
    palette[0] = 0;
    palette[1] = 0x00FF0000; /* blue, green, red, 0 in memory: red */
    *(unsigned char*)*pHBm = 1;
    return SUSIE_OK;
}
