// SPDX-License-Identifier: MIT
#pragma once
// Timing and process helpers shared by the benchmarks.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <string>
#include <string_view>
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

// Starts a program by its argument vector (searched on PATH, no shell) with
// its output discarded; false when it could not be started.
inline bool spawnQuietly(const std::vector<std::string>& argv, pid_t& pid)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0;
}

// Runs a program as spawnQuietly starts it; returns its exit code, or -1
// when it did not run.
inline int runQuietly(const std::vector<std::string>& argv)
{
    pid_t pid = 0;
    if (!spawnQuietly(argv, pid))
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file name of Kodak photo k (1 to 24): kodim01.png and so on.
inline std::string kodakName(int k)
{
    char name[32];
    std::snprintf(name, sizeof name, "kodim%02d.png", k);
    return name;
}

// True when the program can be run: a path to an executable file, or a
// bare name found on PATH; otherwise says which one is missing.
inline bool haveProgram(const std::string& program)
{
    auto executable = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
    };
    if (program.find('/') != std::string::npos) {
        if (executable(program))
            return true;
    } else if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (true) {
            const std::size_t colon = rest.find(':');
            const std::string_view folder = rest.substr(0, colon);
            if (executable((folder.empty() ? std::string(".") : std::string(folder)) + "/" + program))
                return true;
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    std::fprintf(stderr, "benchmark tool missing: %s\n", program.c_str());
    return false;
}

// Runs a program as runQuietly does but keeps its standard output; returns
// the exit code (-1 when it did not run) and sets output.
inline int runCapturing(const std::vector<std::string>& argv, std::string& output)
{
    output.clear();
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(ends[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, std::size_t(n));
    }
    close(ends[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline const std::string kGnuTime = "/usr/bin/time";

struct ProcessRun {
    int exitCode = -1;   // the program's; -1 when it did not run
    double seconds = 0;  // wall clock, start to end
    long peakKiB = 0;    // the program's peak resident set size
};

// Runs a program quietly under GNU time, which writes the peak resident set
// into statsFile. The peak is not taken from wait4 here: a child started by
// posix_spawn or fork counts its parent's resident set until it execs, so it
// would read the benchmark's own size whenever that is the larger; time is
// small. The wall time includes starting time itself (about a millisecond).
inline ProcessRun runMeasured(const std::vector<std::string>& argv, const std::string& statsFile)
{
    std::vector<std::string> timed = {kGnuTime, "-q", "-f", "%M", "-o", statsFile};
    timed.insert(timed.end(), argv.begin(), argv.end());
    ProcessRun run;
    std::error_code error;
    std::filesystem::remove(statsFile, error);
    const auto start = Clock::now();
    run.exitCode = runQuietly(timed);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::ifstream stats(statsFile);
    std::string line;
    while (std::getline(stats, line))
        if (!line.empty())
            run.peakKiB = std::atol(line.c_str());
    return run;
}

struct ProcessCost {
    int exitCode = -1;  // -1 when it did not run or did not exit normally
    double seconds = 0;
    long peakKiB = 0;  // largest resident set
};

// Runs a program as runQuietly does and measures its wall time and peak
// resident memory.
inline ProcessCost runMeasured(const std::vector<std::string>& argv)
{
    ProcessCost cost;
    pid_t pid = 0;
    const auto start = Clock::now();
    if (!spawnQuietly(argv, pid))
        return cost;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    cost.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cost.peakKiB = usage.ru_maxrss;
    cost.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return cost;
}

struct ProcessTimes {
    int exitCode = -1;       // -1 when it did not run or did not exit normally
    double wallSeconds = 0;  // start to end
    double cpuSeconds = 0;   // user + system time of the process
};

// Runs a program as runQuietly does and measures its wall time and the CPU
// time (user + system) that wait4 reports for it.
inline ProcessTimes runTimed(const std::vector<std::string>& argv)
{
    ProcessTimes times;
    pid_t pid = 0;
    const auto start = Clock::now();
    if (!spawnQuietly(argv, pid))
        return times;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    times.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    times.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    times.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return times;
}

// The size of a file; 0 when it cannot be read.
inline std::uintmax_t fileBytes(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Removes the folder and what it holds when it goes out of scope.
struct TempFolder {
    std::string path;
    // Makes a new folder pavona_bench_<name>.XXXXXX in the temporary
    // folder; false, with a message, when it cannot be made.
    bool make(const std::string& name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / ("pavona_bench_" + name + ".XXXXXX")).string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot make a temporary folder from %s\n", pattern.c_str());
            return false;
        }
        path = pattern;
        return true;
    }
    ~TempFolder()
    {
        std::error_code error;
        if (!path.empty())
            std::filesystem::remove_all(path, error);
    }
};

// butteraugli's score of distorted against reference (both PNG files);
// nothing, with a message, when it fails.
inline std::optional<double> butteraugliScore(const std::string& reference, const std::string& distorted)
{
    std::string output;
    const int status = runCapturing({"butteraugli", reference, distorted}, output);
    char* end = nullptr;
    const double score = std::strtod(output.c_str(), &end);
    if (status != 0 || end == output.c_str()) {
        std::fprintf(stderr, "butteraugli failed on %s against %s (exit %d)\n", distorted.c_str(),
                     reference.c_str(), status);
        return std::nullopt;
    }
    return score;
}

} // namespace bench
