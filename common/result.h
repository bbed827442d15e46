// SPDX-License-Identifier: MIT
#pragma once
// Result<T>: the value of an operation that can fail for expected reasons
// (bad file, unknown format, truncated data), or an error with a short text
// that names the unit ("bmp: truncated pixel data").

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace common {

enum class ErrorCode {
    IoError,          // the file could not be opened, read or written
    BadFormat,        // the bytes are not what the format allows
    Truncated,        // the data ends before the format says it does
    TooLarge,         // sizes beyond what the program accepts
    Unsupported,      // a valid variant this code does not handle
    InvalidArgument,  // the caller passed something out of range
    Aborted,          // stopped on request
};

struct Error {
    ErrorCode code = ErrorCode::BadFormat;
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return *m_value; }
    const T& value() const& { assert(ok()); return *m_value; }
    T&& value() && { assert(ok()); return std::move(*m_value); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { assert(!ok()); return m_error; }

private:
    std::optional<T> m_value;
    Error m_error;
};

// Result<void>: success or an error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_failed(true), m_error(std::move(error)) {}
    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { assert(m_failed); return m_error; }

private:
    bool m_failed = false;
    Error m_error;
};

inline Error makeError(ErrorCode code, std::string message)
{
    return Error{code, std::move(message)};
}

} // namespace common
