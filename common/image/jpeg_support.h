// SPDX-License-Identifier: MIT
#pragma once
// What the JPEG reader and writer share around libjpeg: the error texts and
// the error manager whose error exit jumps back into the caller's frame.
//
// Whoever installs the manager calls setjmp(manager.jump) in the function
// that runs libjpeg; no object with a destructor may be created between
// that call and the libjpeg calls that can jump back.

#include "common/result.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace common::detail {

inline Error jpegFail(ErrorCode code, const std::string& text)
{
    return makeError(code, "jpeg: " + text);
}

// libjpeg hands &pub back to the callbacks, so pub must come first.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    ErrorCode code;
    char message[JMSG_LENGTH_MAX];
};

inline JpegErrorManager& jpegErrorManagerOf(j_common_ptr cinfo)
{
    return *reinterpret_cast<JpegErrorManager*>(cinfo->err);
}

// Keeps code and the library's text for its current message, then jumps
// back to the setjmp of the running call.
[[noreturn]] inline void jpegAbort(j_common_ptr cinfo, ErrorCode code)
{
    JpegErrorManager& err = jpegErrorManagerOf(cinfo);
    err.code = code;
    (*cinfo->err->format_message)(cinfo, err.message);
    std::longjmp(err.jump, 1);
}

} // namespace common::detail
