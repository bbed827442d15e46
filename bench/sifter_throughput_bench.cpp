// SPDX-License-Identifier: MIT
// SifterPNG's batch throughput on the 24 Kodak photos with the default chain
// (ZOVIR, KordoC), one file at a time and two at once, against the
// peers' own pipeline, pngquant then `optipng -o2`, run one and two files at
// once under `xargs -P1` / `-P2`, all in the same run.
//
//   bench_sifter_throughput [repetitions]
//
// Each configuration writes into a fresh folder; the median wall time of the
// repetitions gives files per second. Prints the table and each
// configuration's total output size.

#include "bench_util.h"

#include "sifter/batch_settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kKodak = std::string(PAVONA_TESTDATA_DIR) + "/kodak/";
const std::string kBin = std::string(PAVONA_BIN_DIR) + "/";
constexpr int kPhotos = 24;

std::uint64_t folderBytes(const fs::path& folder)
{
    std::uint64_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        total += entry.file_size();
    return total;
}

struct Row {
    std::string name;
    double seconds = 0;
    std::uint64_t bytes = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<std::string> photos;
    for (int k = 1; k <= kPhotos; ++k) {
        photos.push_back(kKodak + bench::kodakName(k));
        if (!bench::haveInput(photos.back()))
            return 1;
    }
    for (const std::string& program : {kBin + "SifterPNG", kBin + "ZOVIR", kBin + "KordoC", std::string("optipng"),
                                       std::string("pngquant"), std::string("xargs")})
        if (!bench::haveProgram(program))
            return 1;

    const fs::path work = fs::temp_directory_path() / ("pavona-sifter-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    // The default chain: ZOVIR and KordoC, tools found as a fresh settings
    // file finds them; no log.
    const char* path = std::getenv("PATH");
    sifter::BatchSettings settings = sifter::DefaultBatchSettings(kBin, path != nullptr ? path : "");
    settings.StepPngrewrite = false;
    settings.StepZOVIR = settings.StepKordoC = true;
    settings.StepOptiPNG = false;
    settings.MakeLog = false;
    const std::string ini = (work / "SifterPNG2.ini").string();
    if (const auto written = sifter::WriteBatchSettings(ini, settings); !written) {
        std::fprintf(stderr, "cannot write %s: %s\n", ini.c_str(), written.error().message.c_str());
        return 1;
    }

    int runNumber = 0;
    auto freshFolder = [&] {
        const fs::path out = work / ("out" + std::to_string(runNumber++));
        fs::remove_all(out);
        fs::create_directories(out);
        return out;
    };
    std::vector<Row> rows;
    for (const int jobs : {1, 2}) {
        Row row{"SifterPNG --jobs " + std::to_string(jobs)};
        fs::path out;
        row.seconds = bench::timeMedian(repetitions, [&] {
            out = freshFolder();
            std::vector<std::string> argv = {kBin + "SifterPNG", "--run",  "--ini",         ini,
                                             "--folder",         out,      "--jobs",        std::to_string(jobs),
                                             "--no-keep-smaller"};
            argv.insert(argv.end(), photos.begin(), photos.end());
            if (const int code = bench::runQuietly(argv); code != 0) {
                std::fprintf(stderr, "SifterPNG --run ended with %d\n", code);
                std::exit(1);
            }
        });
        row.bytes = folderBytes(out);
        rows.push_back(row);
    }
    for (const int parallel : {1, 2}) {
        Row row{"pngquant + optipng -o2, xargs -P" + std::to_string(parallel)};
        fs::path out;
        row.seconds = bench::timeMedian(repetitions, [&] {
            out = freshFolder();
            // One shell per file: pngquant writes beside the output name,
            // optipng recompresses it in place.
            std::vector<std::string> argv = {
                "xargs", "-P" + std::to_string(parallel), "-n1", "sh", "-c",
                "f=\"$1\"; o=\"$0/$(basename \"$f\")\"; pngquant --force --output \"$o\" -- \"$f\" && "
                "optipng -quiet -o2 \"$o\"",
                out.string()};
            // xargs reads the names from its standard input.
            const std::string list = (work / "list.txt").string();
            if (FILE* f = std::fopen(list.c_str(), "w")) {
                for (const std::string& p : photos)
                    std::fprintf(f, "%s\n", p.c_str());
                std::fclose(f);
            }
            argv.insert(argv.begin() + 1, {"-a", list});
            if (const int code = bench::runQuietly(argv); code != 0) {
                std::fprintf(stderr, "the peers' pipeline ended with %d\n", code);
                std::exit(1);
            }
        });
        row.bytes = folderBytes(out);
        rows.push_back(row);
    }

    std::printf("%d Kodak photos, median of %d runs\n\n", kPhotos, repetitions);
    std::printf("| pipeline | wall time | files per second | vs one at a time | total size |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Row& row : rows)
        std::printf("| %s | %.2f s | %.2f | %.2fx | %llu KiB |\n", row.name.c_str(), row.seconds,
                    kPhotos / row.seconds, rows[0].seconds / row.seconds,
                    static_cast<unsigned long long>(row.bytes / 1024));
    fs::remove_all(work);
    return 0;
}
