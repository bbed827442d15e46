// SPDX-License-Identifier: MIT
// Peak memory and wall time of the console tool ZOVIR against pngquant on a
// large photo, opaque and with a soft alpha edge, both at 256 colours.
//
//   bench_quantize_memory [runs]
//
// The inputs are made with ImageMagick from Kodak photo 1: scaled by 600 %
// (4608 x 3072), and the same with a blurred disc as alpha. Each tool runs
// `runs` times (3 by default); the medians are printed.

#include "bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kPhoto = std::string(PAVONA_TESTDATA_DIR) + "/kodak/kodim01.png";
const std::string kZovir = std::string(PAVONA_BIN_DIR) + "/ZOVIR";

} // namespace

int main(int argc, char** argv)
{
    if (!bench::haveInput(kPhoto))
        return 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pavona_qmem_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string opaque = (dir / "big.png").string();
    const std::string soft = (dir / "big_alpha.png").string();
    const std::string out = (dir / "out.png").string();
    if (bench::runQuietly({"convert", kPhoto, "-resize", "600%", opaque}) != 0 ||
        bench::runQuietly({"convert", opaque, "(", "+clone", "-alpha", "extract", "-fill", "black", "-colorize", "100",
                           "-fill", "white", "-draw", "circle 2304,1536 2304,100", "-blur", "0x40", ")", "-alpha",
                           "off", "-compose", "CopyOpacity", "-composite", soft}) != 0) {
        std::fprintf(stderr, "cannot make the inputs with ImageMagick's convert\n");
        std::filesystem::remove_all(dir);
        return 1;
    }
    struct Tool {
        const char* name;
        std::vector<std::string> (*args)(const std::string& in, const std::string& out);
    };
    const Tool tools[] = {
        {"ZOVIR", [](const std::string& in, const std::string& o) { return std::vector<std::string>{kZovir, in, o}; }},
        {"pngquant",
         [](const std::string& in, const std::string& o) {
             return std::vector<std::string>{"pngquant", "--force", "--output", o, "256", in};
         }},
    };
    std::printf("%-10s %-8s %10s %9s\n", "input", "tool", "peak MiB", "seconds");
    int status = 0;
    for (const auto& [label, input] : {std::pair{"opaque", opaque}, std::pair{"alpha", soft}})
        for (const Tool& tool : tools) {
            std::vector<double> peaks, seconds;
            for (int i = 0; i < runs; ++i) {
                const bench::ProcessCost cost = bench::runMeasured(tool.args(input, out));
                if (cost.exitCode != 0) {
                    std::fprintf(stderr, "%s failed on %s\n", tool.name, input.c_str());
                    status = 1;
                    break;
                }
                peaks.push_back(double(cost.peakKiB) / 1024.0);
                seconds.push_back(cost.seconds);
            }
            if (!peaks.empty())
                std::printf("%-10s %-8s %10.1f %9.2f\n", label, tool.name, bench::median(peaks), bench::median(seconds));
        }
    std::filesystem::remove_all(dir);
    return status;
}
