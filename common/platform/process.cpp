#include "common/platform/process.h"

#include <cerrno>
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

} // namespace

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

    pid_t pid = 0;
    int rc = 0;
    auto spawn = [&] { rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); };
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
    if (rc != 0)
        return outcome;
    outcome.started = true;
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
