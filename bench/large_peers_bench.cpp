// SPDX-License-Identifier: MIT
// The console tools on large pictures against their peers, in one run: wall
// time and peak resident memory of each as a whole process, PNG in and out.
//
//   bench_large_peers [--skip-gray]
//
// Makes two inputs from Kodak photo 1 with libvips in a temporary folder: a
// 16384 x 16384 8-bit gray PNG (the photo scaled up and made gray) and a
// 6000 x 4000 (24-megapixel) RGB photo. Then, on each:
//   ZOVIR in out -P256            against  pngquant 256
//   VELA_ARC in 50 1 0 1 6 0 0    against  vips resize in out 0.5
//   GLINT in 1 2.2 out            against  vips colourspace in out b-w
// (VELA_ARC's method 6 is Lanczos 3, the kernel vips resize uses by default).
// --skip-gray leaves out the 16384 x 16384 picture (about 3 minutes).

#include "bench_util.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kBin = std::string(PAVONA_BIN_DIR) + "/";
const std::string kPhoto = std::string(PAVONA_TESTDATA_DIR) + "/kodak/kodim01.png";

struct Pair {
    const char* work;
    std::vector<std::string> ours;   // {input} and {output} are put in
    std::vector<std::string> peer;
    const char* peerName;
};

std::vector<std::string> filled(std::vector<std::string> argv, const std::string& in, const std::string& out)
{
    for (std::string& a : argv) {
        if (a == "{in}")
            a = in;
        else if (a == "{out}")
            a = out;
    }
    return argv;
}

const Pair kPairs[] = {
    {"quantize to 256 colours", {kBin + "ZOVIR", "{in}", "{out}", "-P256"},
     {"pngquant", "--force", "--output", "{out}", "256", "{in}"}, "pngquant"},
    {"resize to 50 %", {kBin + "VELA_ARC", "{in}", "50", "1", "0", "1", "6", "0", "0", "{out}"},
     {"vips", "resize", "{in}", "{out}", "0.5"}, "vips resize"},
    {"gray scale", {kBin + "GLINT", "{in}", "1", "2.2", "{out}"},
     {"vips", "colourspace", "{in}", "{out}", "b-w"}, "vips colourspace"},
};

bool make(const std::vector<std::string>& argv)
{
    if (bench::runQuietly(argv) == 0)
        return true;
    std::fprintf(stderr, "cannot make an input with %s\n", argv[0].c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const bool skipGray = argc > 1 && std::string(argv[1]) == "--skip-gray";
    if (!bench::haveInput(kPhoto))
        return 1;
    for (const std::string& program : {kBin + "ZOVIR", kBin + "VELA_ARC", kBin + "GLINT", std::string("pngquant"),
                                       std::string("vips"), bench::kGnuTime})
        if (!bench::haveProgram(program))
            return 1;

    bench::TempFolder temp;
    if (!temp.make("large"))
        return 1;
    const std::string photo = temp.path + "/photo24.png";
    const std::string gray = temp.path + "/gray16384.png";
    std::fprintf(stderr, "making the inputs\n");
    if (!make({"vips", "resize", kPhoto, photo, "7.8125"}))
        return 1;
    struct Input {
        std::string label;
        std::string path;
    };
    std::vector<Input> inputs = {{"6000 x 4000 RGB photo", photo}};
    if (!skipGray) {
        const std::string big = temp.path + "/big.v";
        const std::string grayBig = temp.path + "/graybig.v";
        if (!make({"vips", "resize", kPhoto, big, "21.34", "--vscale", "32"})
            || !make({"vips", "colourspace", big, grayBig, "b-w"})
            || !make({"vips", "crop", grayBig, gray, "0", "0", "16384", "16384"}))
            return 1;
        fs::remove(big);
        fs::remove(grayBig);
        inputs.insert(inputs.begin(), {"16384 x 16384 gray", gray});
    }

    const std::string stats = temp.path + "/stats.txt";
    const std::string out = temp.path + "/out.png";
    std::printf("\n| picture | work | ours s | ours MiB | ours bytes | peer | peer s | peer MiB | peer bytes | "
                "time ratio |\n|---|---|---:|---:|---:|---|---:|---:|---:|---:|\n");
    for (const Input& input : inputs)
        for (const Pair& pair : kPairs) {
            std::fprintf(stderr, "%s: %s\n", input.label.c_str(), pair.work);
            const bench::ProcessRun ours = bench::runMeasured(filled(pair.ours, input.path, out), stats);
            const std::uintmax_t oursBytes = bench::fileBytes(out);
            fs::remove(out);
            const bench::ProcessRun peer = bench::runMeasured(filled(pair.peer, input.path, out), stats);
            const std::uintmax_t peerBytes = bench::fileBytes(out);
            fs::remove(out);
            if (ours.exitCode != 0 || peer.exitCode != 0)
                std::fprintf(stderr, "  exit codes: ours %d, %s %d\n", ours.exitCode, pair.peerName, peer.exitCode);
            std::printf("| %s | %s | %.2f | %.0f | %ju | %s | %.2f | %.0f | %ju | %.2f |\n", input.label.c_str(),
                        pair.work, ours.seconds, double(ours.peakKiB) / 1024, oursBytes, pair.peerName, peer.seconds,
                        double(peer.peakKiB) / 1024, peerBytes, ours.seconds / peer.seconds);
        }
    return 0;
}
