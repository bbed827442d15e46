#pragma once
// File helpers that touch the operating system.

#include "common/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace common {

// The folder of the running executable, with a trailing '/'.
std::string programDirectory();

// Reads a whole file; fails with IoError naming the file.
Result<std::vector<std::uint8_t>> readFileBytes(const std::string& path);

// Reads a whole regular file of at most maxBytes bytes (TooLarge beyond,
// IoError for anything that is not a readable regular file).
Result<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::uint64_t maxBytes);

// Writes bytes to a temporary file beside path, flushes it and renames it
// over path; on any error the temporary file is removed and path is left as
// it was.
Result<void> writeFileAtomically(const std::string& path, const void* data, std::size_t size);

// The same with the content written by fill into the open temporary file;
// fill returns false (errno set) when writing failed.
Result<void> writeFileAtomicallyBy(const std::string& path, const std::function<bool(int fd)>& fill);

// writeFileAtomically for what an encoder returned: its error is passed on
// as it is, and prefix goes before the text of a write error.
Result<void> writeBytesAtomically(const std::string& path, const Result<std::vector<std::uint8_t>>& bytes,
                                  const std::string& prefix = {});

bool fileExists(const std::string& path);       // a regular file
bool directoryExists(const std::string& path);

} // namespace common
