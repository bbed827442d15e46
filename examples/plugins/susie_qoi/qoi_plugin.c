// SPDX-License-Identifier: MIT
/* A sample import plug-in: reads QOI ("Quite OK Image") pictures and hands
 * them to the host as bottom-up DIBs: 24 bits for three channels, 32 bits
 * (blue, green, red, alpha; a plain 40-byte header) for four.
 *
 * Stream: 14-byte header ("qoif", width and height as big-endian 32-bit
 * numbers, channels 3 or 4, colour space 0 or 1), one op per pixel or run,
 * then the end marker of seven 0x00 bytes and one 0x01. */

#define SUSIE_DECLARE_EXPORTS
#include "susie_interface.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    kHeaderSize = 14,
    kEndSize = 8,
    kMaxSide = 16384,
    kMaxRun = 62,     /* pixels one op byte can stand for */
    kMaxOpSize = 5,   /* bytes of the largest op (RGBA) */
    kReadChunk = 1 << 16
};

static const uint8_t kEndMarker[kEndSize] = {0, 0, 0, 0, 0, 0, 0, 1};

static const char* const kPluginInfo[] = {SUSIE_API_IMPORT, "QOI sample plug-in", "*.qoi", "QOI image"};

typedef struct QoiHeader {
    uint32_t width;
    uint32_t height;
    unsigned channels; /* 3 or 4 */
} QoiHeader;

/* The stream being decoded; owned is set when it was read from a file. */
typedef struct Input {
    const uint8_t* data;
    size_t size;
    uint8_t* owned;
} Input;

static uint32_t be32(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

static int parseHeader(const uint8_t* data, size_t size, QoiHeader* header)
{
    if (size < kHeaderSize || memcmp(data, "qoif", 4) != 0)
        return SUSIE_UNKNOWN_FORMAT;
    header->width = be32(data + 4);
    header->height = be32(data + 8);
    if (header->width == 0 || header->height == 0 || (data[12] != 3 && data[12] != 4) || data[13] > 1)
        return SUSIE_BROKEN_DATA;
    if (header->width > kMaxSide || header->height > kMaxSide)
        return SUSIE_NO_MEMORY;
    header->channels = data[12];
    return SUSIE_OK;
}

/* The longest stream a picture of this size can have: one RGBA op per pixel. */
static size_t longestStream(const QoiHeader* header)
{
    return kHeaderSize + (size_t)header->width * header->height * kMaxOpSize + kEndSize;
}

/* Reads the file from offset on: the header alone when headerOnly is set,
 * else up to the longest stream the header allows. */
static int readFile(const char* name, intptr_t offset, int headerOnly, Input* input, QoiHeader* header)
{
    FILE* file;
    uint8_t* buffer;
    size_t capacity = kHeaderSize;
    size_t size;
    size_t limit;
    int rc;

    if (name == NULL || offset < 0)
        return SUSIE_READ_ERROR;
    file = fopen(name, "rb");
    if (file == NULL)
        return SUSIE_READ_ERROR;
    if (offset > 0 && fseek(file, (long)offset, SEEK_SET) != 0) {
        fclose(file);
        return SUSIE_READ_ERROR;
    }
    buffer = malloc(capacity);
    if (buffer == NULL) {
        fclose(file);
        return SUSIE_NO_MEMORY;
    }
    size = fread(buffer, 1, capacity, file);
    rc = parseHeader(buffer, size, header);
    limit = rc == SUSIE_OK && !headerOnly ? longestStream(header) : size;
    while (rc == SUSIE_OK && size == capacity && capacity < limit) {
        uint8_t* grown;
        capacity = capacity < kReadChunk ? kReadChunk : capacity * 2;
        if (capacity > limit)
            capacity = limit;
        grown = realloc(buffer, capacity);
        if (grown == NULL) {
            rc = SUSIE_NO_MEMORY;
            break;
        }
        buffer = grown;
        size += fread(buffer + size, 1, capacity - size, file);
    }
    if (rc == SUSIE_OK && ferror(file))
        rc = SUSIE_READ_ERROR;
    fclose(file);
    if (rc != SUSIE_OK) {
        free(buffer);
        return rc;
    }
    input->data = buffer;
    input->size = size;
    input->owned = buffer;
    return SUSIE_OK;
}

static int openInput(const char* buf, intptr_t len, uint32_t flag, int headerOnly, Input* input,
                     QoiHeader* header)
{
    input->data = NULL;
    input->size = 0;
    input->owned = NULL;
    switch (flag & SUSIE_INPUT_MASK) {
    case SUSIE_INPUT_FILE:
        return readFile(buf, len, headerOnly, input, header);
    case SUSIE_INPUT_MEMORY:
        if (buf == NULL || len < 0)
            return SUSIE_INTERNAL_ERROR;
        input->data = (const uint8_t*)buf;
        input->size = (size_t)len;
        return parseHeader(input->data, input->size, header);
    default:
        return SUSIE_NOT_IMPLEMENTED;
    }
}

static int decode(const Input* input, const QoiHeader* header, uint8_t* bits, size_t rowBytes,
                  SusieProgressCallback progress, intptr_t lData)
{
    uint8_t index[64][4];
    uint8_t px[4] = {0, 0, 0, 255}; /* r, g, b, a */
    const uint8_t* data = input->data;
    const size_t size = input->size;
    size_t p = kHeaderSize;
    uint32_t run = 0;
    uint32_t x;
    uint32_t y;
    const size_t step = header->channels == 4 ? 4 : 3;

    memset(index, 0, sizeof index);
    for (y = 0; y < header->height; ++y) {
        /* bottom-up rows, pixels blue, green, red */
        uint8_t* out = bits + (size_t)(header->height - 1 - y) * rowBytes;
        for (x = 0; x < header->width; ++x, out += step) {
            if (run > 0) {
                --run;
            } else {
                unsigned op;
                if (p >= size)
                    return SUSIE_BROKEN_DATA;
                op = data[p++];
                if (op == 0xFE || op == 0xFF) { /* RGB, RGBA */
                    const size_t n = op == 0xFE ? 3 : 4;
                    if (size - p < n)
                        return SUSIE_BROKEN_DATA;
                    memcpy(px, data + p, n);
                    p += n;
                } else if (op >> 6 == 0) { /* INDEX */
                    memcpy(px, index[op], 4);
                } else if (op >> 6 == 1) { /* DIFF: three 2-bit differences, bias 2 */
                    px[0] = (uint8_t)(px[0] + ((op >> 4) & 3) - 2);
                    px[1] = (uint8_t)(px[1] + ((op >> 2) & 3) - 2);
                    px[2] = (uint8_t)(px[2] + (op & 3) - 2);
                } else if (op >> 6 == 2) { /* LUMA: green bias 32, red and blue relative to it, bias 8 */
                    unsigned second;
                    int dg;
                    if (p >= size)
                        return SUSIE_BROKEN_DATA;
                    second = data[p++];
                    dg = (int)(op & 0x3F) - 32;
                    px[0] = (uint8_t)(px[0] + dg - 8 + (int)(second >> 4));
                    px[1] = (uint8_t)(px[1] + dg);
                    px[2] = (uint8_t)(px[2] + dg - 8 + (int)(second & 15));
                } else { /* RUN: this pixel and (op & 0x3F) more, bias 1 */
                    run = op & 0x3F;
                }
                memcpy(index[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64], px, 4);
            }
            out[0] = px[2];
            out[1] = px[1];
            out[2] = px[0];
            if (step == 4)
                out[3] = px[3];
        }
        if (progress != NULL && progress((int32_t)(y + 1), (int32_t)header->height, lData) != 0)
            return SUSIE_ABORTED;
    }
    /* A run reaching past the last pixel is cut; the marker must follow. */
    if (size - p < kEndSize || memcmp(data + p, kEndMarker, kEndSize) != 0)
        return SUSIE_BROKEN_DATA;
    return SUSIE_OK;
}

int32_t GetPluginInfo(int32_t infono, char* buf, int32_t buflen)
{
    size_t n;
    if (infono < 0 || infono >= (int32_t)(sizeof kPluginInfo / sizeof kPluginInfo[0]) || buf == NULL || buflen <= 0)
        return 0;
    n = strlen(kPluginInfo[infono]);
    if (n > (size_t)buflen - 1)
        n = (size_t)buflen - 1;
    memcpy(buf, kPluginInfo[infono], n);
    buf[n] = '\0';
    return (int32_t)n;
}

int32_t IsSupported(const char* filename, const void* head)
{
    (void)filename;
    return head != NULL && memcmp(head, "qoif", 4) == 0;
}

int32_t GetPictureInfo(const char* buf, intptr_t len, uint32_t flag, SusiePictureInfo* info)
{
    Input input;
    QoiHeader header;
    int rc;
    if (info == NULL)
        return SUSIE_INTERNAL_ERROR;
    rc = openInput(buf, len, flag, 1, &input, &header);
    free(input.owned);
    if (rc != SUSIE_OK)
        return rc;
    memset(info, 0, sizeof *info);
    info->width = (int32_t)header.width;
    info->height = (int32_t)header.height;
    info->colorDepth = header.channels == 4 ? 32 : 24;
    return SUSIE_OK;
}

int32_t GetPicture(const char* buf, intptr_t len, uint32_t flag, void** pHBInfo, void** pHBm,
                   SusieProgressCallback progress, intptr_t lData)
{
    Input input;
    QoiHeader header;
    SusieBitmapInfoHeader* info = NULL;
    uint8_t* bits = NULL;
    size_t rowBytes = 0;
    int rc;

    if (pHBInfo == NULL || pHBm == NULL)
        return SUSIE_INTERNAL_ERROR;
    *pHBInfo = NULL;
    *pHBm = NULL;
    rc = openInput(buf, len, flag, 0, &input, &header);
    /* Each op byte yields at most kMaxRun pixels: a stream too short for the
     * picture is refused before the pixels are allocated. */
    if (rc == SUSIE_OK
        && (input.size < kHeaderSize + kEndSize
            || (uint64_t)header.width * header.height > (uint64_t)(input.size - kHeaderSize - kEndSize) * kMaxRun))
        rc = SUSIE_BROKEN_DATA;
    if (rc == SUSIE_OK) {
        rowBytes = ((size_t)header.width * (header.channels * 8) + 31) / 32 * 4;
        info = calloc(1, sizeof *info);
        bits = calloc(header.height, rowBytes);
        rc = info != NULL && bits != NULL ? decode(&input, &header, bits, rowBytes, progress, lData)
                                          : SUSIE_NO_MEMORY;
    }
    free(input.owned);
    if (rc != SUSIE_OK) {
        free(info);
        free(bits);
        return rc;
    }
    info->biSize = (uint32_t)sizeof *info;
    info->biWidth = (int32_t)header.width;
    info->biHeight = (int32_t)header.height;
    info->biPlanes = 1;
    info->biBitCount = (uint16_t)(header.channels * 8);
    info->biSizeImage = (uint32_t)(rowBytes * header.height);
    *pHBInfo = info;
    *pHBm = bits;
    return SUSIE_OK;
}

void SusieFree(void* handle)
{
    free(handle);
}
