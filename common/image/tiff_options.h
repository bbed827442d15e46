// SPDX-License-Identifier: MIT
#pragma once
// libtiff open options for this library's TIFF reader and writer: messages
// go to handlers set per handle (never to stderr), so other libtiff users in
// the process keep theirs.

#include <tiffio.h>

#include <cstdarg>
#include <memory>

namespace common {

struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* opts) const { TIFFOpenOptionsFree(opts); }
};
using TiffOptions = std::unique_ptr<TIFFOpenOptions, TiffOptionsFree>;

inline int ignoreTiffMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Options whose errors go to errorHandler (with user) and whose warnings
// are dropped; null when libtiff cannot make them.
inline TiffOptions tiffOptions(TIFFErrorHandlerExtR errorHandler = ignoreTiffMessage, void* user = nullptr)
{
    TiffOptions opts(TIFFOpenOptionsAlloc());
    if (opts) {
        TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), errorHandler, user);
        TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), ignoreTiffMessage, nullptr);
    }
    return opts;
}

} // namespace common
