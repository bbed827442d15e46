#pragma once
// Timing and process helpers shared by the benchmarks.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

// True when the input file is there; otherwise says which one is missing,
// for the caller to stop with a non-zero exit.
inline bool haveInput(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error))
        return true;
    std::fprintf(stderr, "benchmark input missing: %s\n", path.c_str());
    return false;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Median wall-clock seconds of fn over the given repetitions.
inline double timeMedian(int repetitions, const std::function<void()>& fn)
{
    std::vector<double> seconds;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = Clock::now();
        fn();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return median(seconds);
}

// Runs a program by its argument vector (searched on PATH, no shell), with
// its output discarded; returns its exit code, or -1 when it did not run.
inline int runQuietly(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace bench
