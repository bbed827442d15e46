// SPDX-License-Identifier: MIT
#include "common/platform/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

Error ioError(const char* action, const std::string& path, int err)
{
    return makeError(ErrorCode::IoError, std::string("files: cannot ") + action + " " + path + ": "
                                             + std::generic_category().message(err));
}

// Read from /proc: umask() itself would have to change the mask to read it,
// which races with other threads creating files.
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    return 022;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

const char* fileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "an unknown kind of file";
}

bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}


// The temporary file of the write in progress, for the signal handler:
// plain bytes and a flag, all that a handler may touch.
bool g_tracking = false;
char g_tempPath[PATH_MAX];
volatile std::sig_atomic_t g_tempSet = 0;

extern "C" void removeTempAndEnd(int signal)
{
    if (g_tempSet != 0)
        ::unlink(g_tempPath);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Notes the temporary file while it exists (only where signals were asked
// to clean up, so that other threads' writes never share the slot).
class TempTracker {
public:
    explicit TempTracker(const std::string& path)
    {
        if (!g_tracking || path.empty() || path.size() >= sizeof g_tempPath)
            return;
        std::memcpy(g_tempPath, path.c_str(), path.size() + 1);
        g_tempSet = 1;
    }
    ~TempTracker() { g_tempSet = 0; }
    TempTracker(const TempTracker&) = delete;
    TempTracker& operator=(const TempTracker&) = delete;
};

} // namespace

// Links are followed here one by one, not by realpath, which fails on a
// dangling link; stat first, so that a link to a device or a FIFO (also one
// of the links under /proc) is refused before any name is worked out.
Result<std::string> writeTarget(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return makeError(ErrorCode::IoError,
                             "files: cannot write " + path + ": it is " + fileKind(st.st_mode) + ", not a regular file");
    } else if (errno != ENOENT) {
        return ioError("write", path, errno);
    }

    std::string target = path;
    for (int hops = 0;; ++hops) {
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return target;
            return ioError("write", path, errno);
        }
        if (!S_ISLNK(st.st_mode))
            return target;
        if (hops == 40)
            return ioError("write", path, ELOOP);
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size())
            return ioError("write", path, n < 0 ? errno : n == 0 ? ENOENT : ENAMETOOLONG);
        link.resize(static_cast<std::size_t>(n));
        target = link.front() == '/' ? link : folderOf(target) + "/" + link;
    }
}

std::string programDirectory()
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return "./";
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const auto slash = buffer.rfind('/');
    if (slash == std::string::npos)
        return "./";
    return buffer.substr(0, slash + 1);
}

Result<std::vector<std::uint8_t>> readFileBytes(const std::string& path)
{
    return readRegularFile(path, UINT64_MAX);
}

Result<void> writeFileAtomically(const std::string& path, const void* data, std::size_t size)
{
    return writeFileAtomicallyBy(path, [&](int fd) { return writeAll(fd, data, size); });
}

std::optional<int> outputStream(const std::string& path)
{
    if (path == "-" || path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t length = std::strlen(prefix);
        if (path.size() <= length || path.size() > length + 9 || path.compare(0, length, prefix) != 0)
            continue;
        int fd = 0;
        for (std::size_t i = length; i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9')
                return std::nullopt;
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return std::nullopt;
}

Result<void> writeFileAtomicallyBy(const std::string& path, const std::function<bool(int fd)>& fill)
{
    if (path.empty())
        return makeError(ErrorCode::InvalidArgument, "files: cannot write a file without a name");

    if (const std::optional<int> stream = outputStream(path)) {
        // A stream is written where it stands: a file behind it (a shell
        // redirection) gets the bytes appended at its position.
        struct stat st {};
        if (::fstat(*stream, &st) != 0)
            return ioError("write", path, errno);
        errno = 0;
        if (!fill(*stream))
            return ioError("write", path, errno != 0 ? errno : EIO);
        return {};
    }

    Result<std::string> resolved = writeTarget(path);
    if (!resolved)
        return resolved.error();
    const std::string& target = *resolved;
    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0;
    const mode_t mode = existed ? (st.st_mode & 07777) : (0644 & ~currentUmask());

    // A short hidden name, so that a target of the longest name the file
    // system allows still gets a temporary file beside it.
    const std::string folder = folderOf(target);
    std::string temp = (folder == "/" ? folder : folder + "/") + workFilePrefix() + "XXXXXX";
    // Signals are held off while the name is made and noted, so that a
    // handler never misses a file that exists.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    const int openError = errno;
    const TempTracker tracked(fd >= 0 ? temp : std::string());
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0)
        return ioError("write", path, openError);

    auto fail = [&](int err, bool open) -> Result<void> {
        if (open)
            ::close(fd);
        ::unlink(temp.c_str());
        return ioError("write", path, err);
    };

    errno = 0;
    if (!fill(fd))
        return fail(errno != 0 ? errno : EIO, true);
    // An existing file keeps its owner where this process may give it (root
    // rewriting a user's file); the mode after, as chown clears set-id bits.
    // Refused for anyone but root: the file is then this user's, as any new
    // file would be.
    if (existed && ::fchown(fd, st.st_uid, st.st_gid) != 0)
        errno = 0;
    // Some file systems do not store modes; the 0600 of mkostemp is then kept.
    (void)::fchmod(fd, mode);
    if (::fsync(fd) != 0 && errno != EINVAL)
        return fail(errno, true);
    if (::close(fd) != 0)
        return fail(errno, false);
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail(errno, false);

    // Make the rename itself durable; the data is already in place if this fails.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<void> writeBytesAtomically(const std::string& path, const Result<std::vector<std::uint8_t>>& bytes,
                                  const std::string& prefix)
{
    if (!bytes)
        return bytes.error();
    if (Result<void> written = writeFileAtomically(path, bytes->data(), bytes->size()); !written)
        return makeError(written.error().code, prefix + written.error().message);
    return {};
}

Result<bool> createFileExclusively(const std::string& path, unsigned mode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST)
        return false;
    return makeError(ErrorCode::IoError, "cannot create " + path + ": " + std::strerror(errno));
}

Result<void> writeNewFile(const std::string& path, const void* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return makeError(ErrorCode::IoError, path + ": " + std::strerror(errno));
    if (!writeAll(fd, data, size)) {
        const int error = errno != 0 ? errno : EIO;
        ::close(fd);
        ::unlink(path.c_str());
        return makeError(ErrorCode::IoError, path + ": " + std::strerror(error));
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        return makeError(ErrorCode::IoError, path + ": " + std::strerror(error));
    }
    return {};
}

Result<std::string> createUniqueFile(const std::string& folder, const std::string& prefix,
                                     const std::string& suffix)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += prefix + "XXXXXX" + suffix;
    const int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0)
        return makeError(ErrorCode::IoError, "cannot create a file in " + (folder.empty() ? "." : folder) +
                                                 ": " + std::strerror(errno));
    // The file may become a result under another name: it gets the mode of
    // any new file, not mkostemps' 0600.
    (void)::fchmod(fd, 0666 & ~currentUmask());
    ::close(fd);
    return path;
}

std::optional<std::uint64_t> regularFileSize(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

Result<void> replaceFile(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return makeError(ErrorCode::IoError, "cannot rename " + from + " to " + to + ": " + std::strerror(errno));
    const int dir = ::open(folderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

void removeFileQuietly(const std::string& path)
{
    ::unlink(path.c_str());
}

void removeTempFilesOnSignals()
{
    g_tracking = true;
    struct sigaction action {};
    action.sa_handler = removeTempAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

std::string workFilePrefix()
{
    return ".pv-" + std::to_string(::getpid()) + "-";
}

namespace {

// The process id in a work file name, or 0.
pid_t workFileOwner(const std::string& name)
{
    if (name.compare(0, 4, ".pv-") != 0)
        return 0;
    std::size_t i = 4;
    long long pid = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < (1LL << 31))
        pid = pid * 10 + (name[i++] - '0');
    if (i == 4 || i >= name.size() || name[i] != '-' || pid <= 0 || pid >= (1LL << 31))
        return 0;
    // Six unique characters follow, then at most an extension.
    const std::size_t rest = name.size() - i - 1;
    if (rest < 6 || (rest > 6 && name[i + 7] != '.'))
        return 0;
    return static_cast<pid_t>(pid);
}

} // namespace

bool isWorkFileName(const std::string& fileName)
{
    return workFileOwner(fileName) != 0;
}

int removeStaleWorkFiles(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return 0;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t owner = workFileOwner(name);
        if (owner == 0 || owner == ::getpid())
            continue;
        if (::kill(owner, 0) != 0 && errno == ESRCH)
            stale.push_back(name);
    }
    ::closedir(dir);
    int removed = 0;
    const std::string prefix = folder.empty() ? std::string() : (folder.back() == '/' ? folder : folder + "/");
    for (const std::string& name : stale) {
        struct stat st {};
        // Only plain files: a folder or link of that name is someone else's.
        if (::lstat((prefix + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::unlink((prefix + name).c_str()) == 0)
            ++removed;
    }
    return removed;
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directoryExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<MappedFile> MappedFile::open(const std::string& path, std::uint64_t maxBytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return ioError("read", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            return ioError("read", path, EISDIR);
        return err != 0 ? ioError("read", path, err)
                        : makeError(ErrorCode::IoError, "cannot read " + path + " (not a regular file)");
    }
    if (std::uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return makeError(ErrorCode::TooLarge, path + " is too large");
    }
    MappedFile file;
    file.m_size = std::size_t(st.st_size);
    if (file.m_size > 0) {
        void* data = ::mmap(nullptr, file.m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            const int err = errno;
            ::close(fd);
            return ioError("read", path, err);
        }
        (void)::madvise(data, file.m_size, MADV_SEQUENTIAL);
        file.m_data = static_cast<const std::uint8_t*>(data);
    }
    ::close(fd);
    return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_released(std::exchange(other.m_released, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        if (m_data != nullptr)
            ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_released = std::exchange(other.m_released, 0);
    }
    return *this;
}

MappedFile::~MappedFile()
{
    if (m_data != nullptr)
        ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
}

void MappedFile::release(std::size_t consumed)
{
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t upTo = std::min(consumed, m_size) / page * page;
    // A few megabytes at a time: one call per row would cost more than it saves.
    if (m_data == nullptr || upTo < m_released + (std::size_t(4) << 20))
        return;
    (void)::madvise(const_cast<std::uint8_t*>(m_data) + m_released, upTo - m_released, MADV_DONTNEED);
    m_released = upTo;
}

Result<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::uint64_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer. The type is
    // checked on the open file, so a name swapped after a stat cannot slip
    // a device or FIFO in.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return ioError("read", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return ioError("read", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            return ioError("read", path, EISDIR);
        return makeError(ErrorCode::IoError, "cannot read " + path + " (not a regular file)");
    }
    if (std::uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return makeError(ErrorCode::TooLarge, path + " is too large");
    }

    // Never more than the size limit, even from a file that grows meanwhile.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            return ioError("read", path, err);
        }
        if (std::uint64_t(n) > maxBytes - bytes.size()) {
            ::close(fd);
            return makeError(ErrorCode::TooLarge, path + " is too large");
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

} // namespace common
