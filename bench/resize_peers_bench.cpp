// SPDX-License-Identifier: MIT
// Lanczos3 resampling against ImageMagick and libvips, measured in one run:
// halving and doubling a 4608 x 3072 photo (Kodak photo 1 enlarged 6x).
//
//   bench_resize_peers
//
// (a) Resampling only. Ours: the in-process torikaradon call on planes
//     (code 6 in the 8-bit values, code 9 in linear light). The peers cannot
//     run their resampling alone, so they are whole processes: ImageMagick
//     PPM in, PPM out; libvips its own .v format in and out (nearly free to
//     read and write, so close to resampling only).
// (b) Whole processes, PNG in, PNG out: the VELA_ARC console tool (method 6)
//     against `convert` and `vips resize`.
// Peers are held to one thread (MAGICK_THREAD_LIMIT=1, -limit thread 1,
// VIPS_CONCURRENCY=1); our engine uses its usual threads (up to the cores).
// ImageMagick gets memory limits large enough to keep its pixel cache in RAM.
// Best of 3 runs a row. Prints times and ratios (ours / peer); asserts
// nothing about speed.

#include "bench_util.h"

#include "kanso_core.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 4608;
constexpr int kHeight = 3072;
constexpr int kRuns = 3;

double bestOf(const std::function<void()>& fn)
{
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < kRuns; ++i) {
        const auto start = bench::Clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(bench::Clock::now() - start).count());
    }
    return best;
}

// A failed peer run gives NaN and a message; the row then shows "-".
double timeProcess(const std::vector<std::string>& argv)
{
    int status = 0;
    const double t = bestOf([&] {
        if (status == 0)
            status = bench::runQuietly(argv);
    });
    if (status != 0) {
        std::fprintf(stderr, "%s failed (%d); is it installed?\n", argv[0].c_str(), status);
        return std::nan("");
    }
    return t;
}

struct Planes {
    int width = 0, height = 0;
    std::vector<uint8_t> red, green, blue;
};

Planes readPpm(const std::string& path)
{
    Planes p;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255 || p.width <= 0 || p.height <= 0) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    const std::size_t n = std::size_t(p.width) * std::size_t(p.height);
    std::vector<uint8_t> rgb(n * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    p.red.resize(n);
    p.green.resize(n);
    p.blue.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        p.red[i] = rgb[3 * i];
        p.green[i] = rgb[3 * i + 1];
        p.blue[i] = rgb[3 * i + 2];
    }
    return p;
}

std::vector<int32_t> lanczos3Table()
{
    auto l = [](double x) {
        if (x == 0.0)
            return 1.0;
        const double pi = std::numbers::pi;
        return 3.0 * std::sin(pi * x) * std::sin(pi * x / 3.0) / (pi * pi * x * x);
    };
    std::vector<double> k(1024);
    for (int i = 0; i < 1024; ++i)
        k[std::size_t(i)] = l(i * 3.0 / 1024.0);
    std::vector<int32_t> table(1024 * 1024);
    for (std::size_t i = 0; i < 1024; ++i)
        for (std::size_t j = 0; j < 1024; ++j)
            table[i * 1024 + j] = int32_t(std::nearbyint(k[i] * k[j] * 16384.0));
    return table;
}

double timeOurs(const Planes& src, int w, int h, int code, const std::vector<int32_t>& table)
{
    Planes dst;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    dst.red.resize(n);
    dst.green.resize(n);
    dst.blue.resize(n);
    int32_t ok = 1;
    const double t = bestOf([&] {
        ok &= torikaradon(src.red.data(), src.green.data(), src.blue.data(), src.width, src.height, dst.red.data(),
                          dst.green.data(), dst.blue.data(), w, h, 0, 0, nullptr, code, table.data());
    });
    if (ok == 0) {
        std::fprintf(stderr, "torikaradon failed (code %d)\n", code);
        std::exit(1);
    }
    return t;
}

void printRow(const char* label, double seconds)
{
    if (std::isnan(seconds))
        std::printf("    %-44s %8s\n", label, "-");
    else
        std::printf("    %-44s %8.3f s\n", label, seconds);
}

void printRatio(const char* label, double ours, double peer)
{
    if (std::isnan(ours) || std::isnan(peer))
        std::printf("    %-44s %8s\n", label, "-");
    else
        std::printf("    %-44s %8.2f\n", label, ours / peer);
}

} // namespace

int main()
{
    setenv("MAGICK_THREAD_LIMIT", "1", 1);
    setenv("VIPS_CONCURRENCY", "1", 1);
    // The ImageMagick binary itself when it is in the usual place, else from PATH.
    const std::string convert = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
    const std::string photo = std::string(PAVONA_TESTDATA_DIR) + "/kodak/kodim01.png";
    if (!bench::haveInput(photo))
        return 1;

    char pattern[] = "/tmp/pavona_resize_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    // Debian's ImageMagick policy caps its pixel cache at 256 MiB, which sends
    // the doubled image (16-bit RGBA) to disk and times the disk instead of the
    // resampling. A policy file in the temporary folder raises the caps.
    std::ofstream(dir / "policy.xml") << "<policymap>\n"
                                         "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
                                         "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                                         "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
                                         "</policymap>\n";
    setenv("MAGICK_CONFIGURE_PATH", dir.c_str(), 1);
    const std::string ppm = (dir / "in.ppm").string();
    const std::string png = (dir / "in.png").string();
    const std::string vin = (dir / "in.v").string();
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "!";
    if (bench::runQuietly({convert, photo, "-filter", "Lanczos", "-resize", size, ppm}) != 0 ||
        bench::runQuietly({convert, ppm, png}) != 0) {
        std::fprintf(stderr, "cannot make the test photo from %s with %s\n", photo.c_str(), convert.c_str());
        return 1;
    }
    const bool haveVips = bench::runQuietly({"vips", "copy", ppm, vin}) == 0;
    if (!haveVips)
        std::fprintf(stderr, "vips is not available (package libvips-tools); its rows are skipped\n");
    const std::string velaArc = std::string(PAVONA_BIN_DIR) + "/VELA_ARC";
    const bool haveVelaArc = access(velaArc.c_str(), X_OK) == 0;

    const Planes src = readPpm(ppm);
    const std::vector<int32_t> table = lanczos3Table();

    std::printf("Lanczos3, %dx%d photo (kodim01 enlarged 6x), best of %d; peers on one thread\n", kWidth, kHeight,
                kRuns);
    struct Operation {
        const char* name;
        int w, h;
        const char* vipsScale;
    };
    for (const Operation& op : {Operation{"halving", kWidth / 2, kHeight / 2, "0.5"},
                                Operation{"doubling", kWidth * 2, kHeight * 2, "2"}}) {
        const std::string wh = std::to_string(op.w) + "x" + std::to_string(op.h) + "!";
        const std::string out = (dir / "out").string();
        std::printf("\n%s to %dx%d\n", op.name, op.w, op.h);

        std::printf("  (a) resampling only (peers: whole processes, they cannot run resampling alone)\n");
        const double ours6 = timeOurs(src, op.w, op.h, 6, table);
        const double ours9 = timeOurs(src, op.w, op.h, 9, table);
        const double im = timeProcess({convert, ppm, "-limit", "thread", "1", "-filter", "Lanczos", "-resize", wh,
                                       out + ".ppm"});
        const double vips = haveVips ? timeProcess({"vips", "resize", vin, out + ".v", op.vipsScale, "--kernel",
                                                    "lanczos3"})
                                     : std::nan("");
        printRow("ours, torikaradon code 6 (in-process)", ours6);
        printRow("ours, torikaradon code 9, linear light", ours9);
        printRow("ImageMagick convert, PPM -> PPM", im);
        printRow("libvips resize, .v -> .v", vips);
        printRatio("ratio ours 6 / ImageMagick", ours6, im);
        printRatio("ratio ours 6 / libvips", ours6, vips);
        printRatio("ratio ours 9 / ImageMagick", ours9, im);
        printRatio("ratio ours 9 / libvips", ours9, vips);

        std::printf("  (b) whole processes, PNG -> PNG\n");
        double tool = std::nan("");
        if (haveVelaArc)
            tool = timeProcess({velaArc, png, std::to_string(op.w), "0", std::to_string(op.h), "0", "6", "0", "-1",
                                out + ".png"});
        else
            std::printf("    VELA_ARC not built yet (%s); its row is skipped\n", velaArc.c_str());
        const double imPng = timeProcess({convert, png, "-limit", "thread", "1", "-filter", "Lanczos", "-resize", wh,
                                          out + ".png"});
        const double vipsPng = haveVips ? timeProcess({"vips", "resize", png, out + ".png", op.vipsScale, "--kernel",
                                                       "lanczos3"})
                                        : std::nan("");
        printRow("ours, VELA_ARC method 6", tool);
        printRow("ImageMagick convert", imPng);
        printRow("libvips resize", vipsPng);
        printRatio("ratio VELA_ARC / ImageMagick", tool, imPng);
        printRatio("ratio VELA_ARC / libvips", tool, vipsPng);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
