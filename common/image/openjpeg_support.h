// SPDX-License-Identifier: MIT
#pragma once
// What the JPEG 2000 reader and writer share around OpenJPEG: the message
// handlers and owning pointers for its codec, stream and image.

#include <openjpeg.h>

#include <memory>
#include <string>

namespace common::detail {

// Keeps the first error text of the library for the error message.
inline void keepOpenJpegError(const char* text, void* user)
{
    auto* first = static_cast<std::string*>(user);
    if (!first->empty() || text == nullptr)
        return;
    try {
        first->assign(text);
        while (!first->empty() && (first->back() == '\n' || first->back() == ' '))
            first->pop_back();
    } catch (...) {
        first->clear();
    }
}

inline void ignoreOpenJpegMessage(const char*, void*) {}

// Sends the codec's first error text to *firstError; warnings and
// information go nowhere.
inline void setOpenJpegHandlers(opj_codec_t* codec, std::string* firstError)
{
    opj_set_error_handler(codec, keepOpenJpegError, firstError);
    opj_set_warning_handler(codec, ignoreOpenJpegMessage, nullptr);
    opj_set_info_handler(codec, ignoreOpenJpegMessage, nullptr);
}

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

} // namespace common::detail
