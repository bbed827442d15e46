// SPDX-License-Identifier: MIT
#pragma once
// Runs a program with an argument vector (no shell) and collects its exit
// code and standard error.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// The spawned child gets the parent's own environment through this process-wide table, which
// posix_spawn takes as its last argument.
extern char** environ;

namespace testsupport {

struct RunResult {
    int exitCode = -1;
    std::string standardError;
    std::string standardOutput;
};

// Reads until end of file or a read error and closes fd in both cases, so every call consumes the
// descriptor it is given.
inline std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    ::close(fd);
    return text;
}

// argv points into program and arguments, so both must outlive the spawn; argv[0] is the program
// path and a null pointer ends the list. When a pipe or the spawn fails, exitCode stays -1 and
// both texts stay empty. A child killed by a signal also gives -1.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    RunResult result;
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child closes its copies of the read ends.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent closes its write ends next; otherwise drain would never see end of file, because
    // the parent would still hold a writer.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    // Small outputs: reading one pipe after the other cannot block the child.
    result.standardOutput = drain(out[0]);
    result.standardError = drain(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace testsupport
