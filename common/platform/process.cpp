// SPDX-License-Identifier: MIT
#include "common/platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace common {

namespace {

// Waits for the child, through interrupted waits.
void waitFor(pid_t pid, ProcessOutcome& outcome)
{
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (done != pid)
        return;
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
}

constexpr std::size_t kTailBytes = 4096;

// Reads what the pipe has now, keeping about its last kTailBytes bytes;
// false at its end (or on an error), true when a non-blocking pipe has
// nothing more for now.
bool drainAvailable(int fd, std::string& tail)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        tail.append(buffer, std::size_t(n));
        if (tail.size() > 2 * kTailBytes)
            tail.erase(0, tail.size() - kTailBytes);
    }
}

// Reads the pipe to its end, keeping its last kTailBytes bytes.
void drain(int fd, std::string& tail)
{
    while (drainAvailable(fd, tail)) {
    }
    if (tail.size() > kTailBytes)
        tail.erase(0, tail.size() - kTailBytes);
}

// File actions of the child: stderr into the pipe, stdout to /dev/null.
class ChildFiles {
public:
    ChildFiles(const ProcessOptions& options, int errorWrite)
    {
        ::posix_spawn_file_actions_init(&m_actions);
        if (errorWrite >= 0)
            ::posix_spawn_file_actions_adddup2(&m_actions, errorWrite, 2);
        if (options.discardOutput)
            ::posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0);
    }
    ~ChildFiles() { ::posix_spawn_file_actions_destroy(&m_actions); }
    ChildFiles(const ChildFiles&) = delete;
    ChildFiles& operator=(const ChildFiles&) = delete;
    const posix_spawn_file_actions_t* get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Spawn attributes: default actions for the signals a tool must answer to,
// and with a stop to watch for, a process group of the child's own.
class SpawnAttributes {
public:
    explicit SpawnAttributes(bool ownGroup)
    {
        ::posix_spawnattr_init(&m_attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            sigaddset(&defaults, signal);
        ::posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        short flags = POSIX_SPAWN_SETSIGDEF;
        if (ownGroup) {
            ::posix_spawnattr_setpgroup(&m_attributes, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        ::posix_spawnattr_setflags(&m_attributes, flags);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// Waits for the child while asking for a stop every 50 ms; on a stop the
// child's group gets SIGTERM, then SIGKILL after the grace time.
void watchUntilEnd(pid_t pid, int errorRead, const ProcessOptions& options, ProcessOutcome& outcome)
{
    using Clock = std::chrono::steady_clock;
    if (errorRead >= 0)
        ::fcntl(errorRead, F_SETFL, ::fcntl(errorRead, F_GETFL) | O_NONBLOCK);
    bool pipeOpen = errorRead >= 0;
    std::optional<Clock::time_point> termSent;
    bool killSent = false;
    for (;;) {
        if (pipeOpen) {
            pollfd entry{errorRead, POLLIN, 0};
            (void)::poll(&entry, 1, 50);
            pipeOpen = drainAvailable(errorRead, outcome.errorTail);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) {
                outcome.exited = true;
                outcome.exitCode = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                outcome.signal = WTERMSIG(status);
            }
            // What the child wrote last; a grandchild holding the pipe open
            // is not waited for.
            if (pipeOpen)
                (void)drainAvailable(errorRead, outcome.errorTail);
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        if (!termSent && options.stopRequested()) {
            ::kill(-pid, SIGTERM);
            termSent = Clock::now();
        } else if (termSent && !killSent &&
                   Clock::now() - *termSent >= std::chrono::milliseconds(options.stopGraceMilliseconds)) {
            ::kill(-pid, SIGKILL);
            killSent = true;
        }
    }
    if (outcome.errorTail.size() > kTailBytes)
        outcome.errorTail.erase(0, outcome.errorTail.size() - kTailBytes);
}

} // namespace

std::string ProcessOutcome::lastErrorLine() const
{
    const std::size_t end = errorTail.find_last_not_of("\r\n \t");
    if (end == std::string::npos)
        return {};
    const std::size_t start = errorTail.rfind('\n', end);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    return errorTail.substr(from, end + 1 - from);
}

ProcessOutcome runProcess(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options)
{
    ProcessOutcome outcome;
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The pipe's ends are close-on-exec: the child keeps only its dup2 copy,
    // so the read end sees its end once the child (and its children) close
    // their stderr.
    int errorPipe[2] = {-1, -1};
    if (options.captureErrors && ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        outcome.startError = errno;
        return outcome;
    }
    const ChildFiles files(options, errorPipe[1]);

    const SpawnAttributes attributes(options.stopRequested != nullptr);
    pid_t pid = 0;
    int rc = 0;
    auto spawn = [&] {
        rc = ::posix_spawn(&pid, program.c_str(), files.get(), attributes.get(), argv.data(), environ);
    };
    if (options.idle) {
        // On Linux the nice value belongs to the thread, and a new process
        // takes that of the thread that creates it. So the program is started
        // from a throwaway thread already at nice 19: it never runs a single
        // instruction at a higher priority, and this thread's own priority
        // stays as it was (raising it back would need privileges).
        std::thread spawner([&] {
            ::setpriority(PRIO_PROCESS, 0, 19);
            spawn();
        });
        spawner.join();
        // Where nice is per process instead, this sets it after the fact.
        if (rc == 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
    } else {
        spawn();
        // Best effort: a calling thread running below normal passes its nice
        // value on; bringing the child back to 0 may be refused.
        if (rc == 0) {
            errno = 0;
            const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
            if (errno == 0 && current > 0)
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 0);
        }
    }
    if (errorPipe[1] >= 0)
        ::close(errorPipe[1]);
    if (rc != 0) {
        outcome.startError = rc;
        if (errorPipe[0] >= 0)
            ::close(errorPipe[0]);
        return outcome;
    }
    outcome.started = true;
    if (options.stopRequested) {
        watchUntilEnd(pid, errorPipe[0], options, outcome);
        if (errorPipe[0] >= 0)
            ::close(errorPipe[0]);
        return outcome;
    }
    if (errorPipe[0] >= 0) {
        drain(errorPipe[0], outcome.errorTail);
        ::close(errorPipe[0]);
    }
    waitFor(pid, outcome);
    return outcome;
}

bool isExecutableFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string findProgram(const std::string& name, const std::string& programDir, const std::string& pathVariable)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return isExecutableFile(name) ? name : std::string();

    auto inFolder = [&name](std::string folder) {
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        return folder + name;
    };
    if (!programDir.empty()) {
        const std::string candidate = inFolder(programDir);
        if (isExecutableFile(candidate))
            return candidate;
    }
    std::size_t start = 0;
    while (start <= pathVariable.size()) {
        auto colon = pathVariable.find(':', start);
        if (colon == std::string::npos)
            colon = pathVariable.size();
        const std::string folder = pathVariable.substr(start, colon - start);
        if (!folder.empty()) {
            const std::string candidate = inFolder(folder);
            if (isExecutableFile(candidate))
                return candidate;
        }
        start = colon + 1;
    }
    return {};
}

} // namespace common
