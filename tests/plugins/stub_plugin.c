// SPDX-License-Identifier: MIT
/* A plug-in the loader must skip: built once reporting an archive API
 * ("00AM") and once as an import plug-in without GetPicture. It claims every
 * file, so a loader that kept it would hand it the test pictures. */

#define SUSIE_DECLARE_EXPORTS
#include "susie_interface.h"

#include <string.h>

#ifndef STUB_API
#error "STUB_API must name the API version"
#endif

static const char* const kInfo[] = {STUB_API, "stub test plug-in", "*.*", "Anything"};

int32_t GetPluginInfo(int32_t infono, char* buf, int32_t buflen)
{
    size_t n;
    if (infono < 0 || infono >= 4 || buf == NULL || buflen <= 0)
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
    (void)filename;
    (void)head;
    return 1;
}

#ifndef STUB_NO_GET_PICTURE
int32_t GetPicture(const char* buf, intptr_t len, uint32_t flag, void** pHBInfo, void** pHBm,
                   SusieProgressCallback progress, intptr_t lData)
{
    (void)buf;
    (void)len;
    (void)flag;
    (void)pHBInfo;
    (void)pHBm;
    (void)progress;
    (void)lData;
    return SUSIE_INTERNAL_ERROR;
}
#endif
