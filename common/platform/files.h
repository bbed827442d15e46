// SPDX-License-Identifier: MIT
#pragma once
// File helpers that touch the operating system.

#include "common/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace common {

// The folder of the running executable, with a trailing '/'.
std::string programDirectory();

// Reads a whole regular file (symbolic links followed); fails with IoError
// naming the file, also for a directory, FIFO or device.
Result<std::vector<std::uint8_t>> readFileBytes(const std::string& path);

// Reads a whole regular file of at most maxBytes bytes (TooLarge beyond,
// IoError for anything that is not a readable regular file). Opening never
// blocks on a FIFO.
Result<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::uint64_t maxBytes);

// The file that a write to path replaces or creates. Symbolic links are
// followed to the end of their chain and the file there is written, the
// links themselves kept (a dangling link gets the file it names). An
// existing target that is not a regular file (device, FIFO, socket, folder)
// is an IoError naming path.
Result<std::string> writeTarget(const std::string& path);

// The descriptor an output name stands for when it names a stream: "-" and
// /dev/stdout are 1, /dev/stderr 2, /dev/fd/N and /proc/self/fd/N are N.
// Nothing for any other name.
std::optional<int> outputStream(const std::string& path);

// Writes bytes to a short-named hidden temporary file beside the target
// (see writeTarget), flushes it and renames it over the target; on any error
// the temporary file is removed and the target is left as it was. An
// existing file keeps its mode, and its owner and group where this process
// may set them (as root); a new one gets 0644 less the umask. The target is
// a new file under the old name: other hard links to the old one keep the
// old content.
// A stream name (outputStream) is written to its descriptor directly, at
// its current position, and never renamed over what it points to.
// The temporary file is named .pv-<process id>-XXXXXX, so that a later run
// can tell one whose writer is gone (removeStaleWorkFiles).
Result<void> writeFileAtomically(const std::string& path, const void* data, std::size_t size);

// The same with the content written by fill into the open temporary file;
// fill returns false (errno set) when writing failed.
Result<void> writeFileAtomicallyBy(const std::string& path, const std::function<bool(int fd)>& fill);

// writeFileAtomically for what an encoder returned: its error is passed on
// as it is, and prefix goes before the text of a write error.
Result<void> writeBytesAtomically(const std::string& path, const Result<std::vector<std::uint8_t>>& bytes,
                                  const std::string& prefix = {});

// A regular file mapped read-only, for readers that go through a large file
// once from start to end: release(n) gives back the memory of the first n
// bytes (whole pages), so that only what is still ahead stays resident.
class MappedFile {
public:
    // The type and size are checked on the opened file; a file over
    // maxBytes is TooLarge, one that is not regular an IoError.
    static Result<MappedFile> open(const std::string& path, std::uint64_t maxBytes);
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return {m_data, m_size}; }
    void release(std::size_t consumed);
    // For a reader that starts over from the beginning: release counts
    // from there again.
    void rewind() { m_released = 0; }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_released = 0;
};

// Creates path as a new empty file, exclusively: true when this call made
// it, false when any entry (file, folder, link) is already there; other
// failures are IoError. Concurrent callers never get the same path.
Result<bool> createFileExclusively(const std::string& path, unsigned mode = 0666);

// Creates path, which must not exist yet, with the bytes as its content: a
// file that appeared since its name was settled is never written over. On a
// write error the new file is removed again.
Result<void> writeNewFile(const std::string& path, const void* data, std::size_t size);

// Creates a new empty file with a unique name in folder (prefix, six random
// characters, suffix), with the mode of any new file, and returns its path.
Result<std::string> createUniqueFile(const std::string& folder, const std::string& prefix,
                                     const std::string& suffix);

// The size of a regular file; nothing for anything else or a missing one.
std::optional<std::uint64_t> regularFileSize(const std::string& path);

// Renames from over to (both in one folder, or at least on one file
// system): to is replaced in one step. The rename is made durable.
Result<void> replaceFile(const std::string& from, const std::string& to);

// Removes a file, ignoring any failure (for clean-up after a failure).
void removeFileQuietly(const std::string& path);

// ".pv-<this process id>-": the start of the hidden work and temporary file
// names this process makes, so that a later run can tell whose they are.
std::string workFilePrefix();

// Removes the files in folder named workFilePrefix() + six characters (and
// any extension) of processes that are no longer running; returns how many.
// Another process's files are left alone while it runs; so are this
// process's own.
int removeStaleWorkFiles(const std::string& folder);

// For single-threaded programs (the console tools): SIGINT, SIGTERM and
// SIGHUP remove the temporary file a write in progress has made, then end
// the program as the signal would have.
void removeTempFilesOnSignals();

// True for a name (the last part of a path) that workFilePrefix starts.
bool isWorkFileName(const std::string& fileName);

bool fileExists(const std::string& path);       // a regular file
bool directoryExists(const std::string& path);

} // namespace common
