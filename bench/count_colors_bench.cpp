// SPDX-License-Identifier: MIT
// CountColors against ImageMagick's `identify -format %k` on the same PNG.
//
//   bench_count_colors [png file] [repetitions]
//
// Each repetition times, by wall clock: our full path (read the PNG, convert
// it to an image, count), our count alone, our count of the same pixels in a
// scattered order (so that no ordered layout helps), and one run of
// identify. Prints the medians and the ratios identify / ours; the goal is 10
// or more.

#include "bench_util.h"

#include "common/image/count_colors.h"
#include "common/image/nkdib.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// posix_spawnp in runIdentify passes this on, so identify runs with the benchmark's own
// environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy and takes the middle value, or the mean of the two middle ones for an even
// count: 0.1, 0.2, 0.3, 0.4 gives 0.25. main always passes at least one value, since repetitions
// is at least 1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs identify with a fixed argument list (no shell) and returns what it
// printed, or nothing when it could not run or failed.
std::optional<std::string> runIdentify(const std::string& path)
{
    // out[1] becomes identify's standard output; both ends are then closed in the child, so its
    // stdout is the only writer left there. Standard error is not redirected.
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // The arguments live in local strings because posix_spawnp takes non-const char pointers, and
    // they must outlive the call.
    std::string program = "identify";
    std::string format = "-format";
    std::string spec = "%k";
    std::string file = path;
    char* argv[] = {program.data(), format.data(), spec.data(), file.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "identify", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading; while it stays open, read would never see
    // end of file and the loop would not end.
    close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buffer[256];
        ssize_t n = 0;
        // All output is drained before waitpid, so identify cannot stall on a full pipe while the
        // parent waits for it to exit.
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, std::size_t(n));
    }
    close(out[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    // A failed wait, a signal or a non-zero exit each count as failure, even when some text was
    // read.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

std::optional<common::TNkDIB> readPng(const std::string& path)
{
    common::TPNGObject png;
    if (!png.loadFromFile(path))
        return std::nullopt;
    common::TNkDIB image;
    // The loaded PNG object is moved into the conversion; either step failing gives nothing, which
    // main reports as an unreadable file.
    if (!common::PngToImage(std::move(png), &image))
        return std::nullopt;
    return image;
}

// The same pixels, pixel i moved to i * step mod n with step coprime to n.
common::TNkDIB scattered(const common::TNkDIB& image)
{
    const std::uint64_t width = std::uint64_t(image.width());
    const std::uint64_t n = width * std::uint64_t(image.height());
    common::TNkDIB out(image.width(), image.height(), 24);
    // The start step is reduced mod n and then raised until gcd(step, n) is 1, which makes i *
    // step mod n send the n positions to n distinct places, so no pixel is lost or doubled: with n
    // = 6 and a start of 4, gcd 2 raises it to 5, and i = 0..5 go to 0, 5, 4, 3, 2, 1. For n of 0
    // or 1 the step stays 0.
    std::uint64_t step = 2654435761u % std::max<std::uint64_t>(n, 1);
    while (n > 1 && std::gcd(step, n) != 1)
        ++step;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t j = i * step % n;
        std::memcpy(out.scanLine(int(j / width)) + j % width * 3, image.scanLine(int(i / width)) + i % width * 3, 3);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : PAVONA_BENCH_IMAGE;
    // Any argument below 1, or one atoi cannot read, falls back to one repetition.
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    constexpr int kExpected = 16777216;
    if (!bench::haveInput(path))
        return 1;

    std::vector<double> ours;
    std::vector<double> countOnly;
    std::vector<double> countScattered;
    std::vector<double> identify;
    // Scattered once, from the first decoded image and outside any timed span; every later
    // repetition counts this same copy.
    std::optional<common::TNkDIB> mixed;
    for (int i = 0; i < repetitions; ++i) {
        Clock::time_point start = Clock::now();
        const std::optional<common::TNkDIB> image = readPng(path);
        if (!image) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        const double decodeSeconds = secondsSince(start);
        start = Clock::now();
        const int count = common::CountColors(&*image);
        const double countSeconds = secondsSince(start);
        ours.push_back(decodeSeconds + countSeconds);
        countOnly.push_back(countSeconds);
        if (!mixed)
            mixed = scattered(*image);
        start = Clock::now();
        const int mixedCount = common::CountColors(&*mixed);
        countScattered.push_back(secondsSince(start));

        start = Clock::now();
        const std::optional<std::string> theirs = runIdentify(path);
        // identify's time covers starting the process, its whole run and reading its output
        // through the pipe.
        identify.push_back(secondsSince(start));
        if (!theirs) {
            std::fprintf(stderr, "identify did not run\n");
            return 1;
        }
        const long theirCount = std::strtol(theirs->c_str(), nullptr, 10);
        std::printf("run %d: CountColors %d (read+count %.3f s, count %.3f s, scattered %.3f s), identify %ld (%.3f s)\n",
                    i + 1, count, ours.back(), countOnly.back(), countScattered.back(), theirCount, identify.back());
        // The check comes after the line is printed, so a wrong count still shows for that run;
        // the scattered copy must give the same number as the original.
        if (count != kExpected || mixedCount != kExpected || theirCount != kExpected) {
            std::fprintf(stderr, "expected %d colours\n", kExpected);
            return 1;
        }
    }

    const double oursMedian = median(ours);
    const double countMedian = median(countOnly);
    const double scatteredMedian = median(countScattered);
    const double identifyMedian = median(identify);
    // Above 1 means ours is faster: identify at 2.4 s against ours at 0.2 s gives 12.0 and meets
    // the goal.
    const double ratio = identifyMedian / oursMedian;
    std::printf("image: %s, %d repetitions, medians:\n", path.c_str(), repetitions);
    std::printf("  CountColors, read + count: %.3f s\n", oursMedian);
    std::printf("  CountColors, count only:   %.3f s\n", countMedian);
    std::printf("  CountColors, scattered:    %.3f s\n", scatteredMedian);
    std::printf("  identify -format %%k:       %.3f s\n", identifyMedian);
    std::printf("ratio identify / ours (read + count): %.1f (goal >= 10: %s)\n", ratio, ratio >= 10 ? "met" : "missed");
    std::printf("ratio identify / ours (count only):   %.1f\n", identifyMedian / countMedian);
    std::printf("ratio identify / ours (scattered):    %.1f\n", identifyMedian / scatteredMedian);
    return 0;
}
