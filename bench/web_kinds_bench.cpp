// SPDX-License-Identifier: MIT
// ZOVIR and SifterPNG's default chain against pngquant and its usual
// lossless follow-ups, on five kinds of real web picture, in one run.
//
//   bench_web_kinds [SET] [--kinds icons,charts] [--files N]
//                   [--butteraugli-every N] [--quality-curve]
//
// SET is the folder that bench/fetch_web_set.sh makes (24 PNGs in each of
// icons/, clipart/, screenshots/, charts/ and photos/, from Debian
// packages; see the script). The default is build/web-set; when that holds
// no MANIFEST.txt the script is run first to make it (a download of about
// 128 MB). --kinds limits the kinds, --files N takes the first N files of
// each (a quick run).
//
// Every tool runs as a whole process, PNG in and PNG out, on each file:
//   ZOVIR alone        ZOVIR in out -P256
//   pngquant alone     pngquant --force --output out 256 in
//   default chain      the input copied to a work file w, then
//                      ZOVIR w w -P256 -W0 -D2 -L8 -Y10 -C10 -G10 -O8 -I8 -A0 -R1 -B1,
//                      KordoC w w; measured after each step
//   with OptiPNG       the default chain's ZOVIR output, then optipng -i0,
//                      then KordoC (the default chain before OptiPNG went
//                      off by default)
//   pngquant -> optipng -o2
//   pngquant -> zopflipng -m (zopflipng -m -y in out)
//
// Columns, per kind: total bytes; PSNR of the source and the result both
// composited over white, and over black (8-bit, rounded), pooled over the
// kind (the squared error of every channel of every pixel of all its files
// summed, then one PSNR); mean butteraugli score of the same two pictures
// composited over white (butteraugli works on RGB), on every 4th file by
// default (--butteraugli-every N, 0 for none); CPU time (user + system of
// the tool processes, from wait4) and wall time, summed over the files and
// over the steps of a path. A path that fails on a file (exit code, no
// readable output, another size) is counted and named, and leaves that
// file out of its row; the ratios are taken over the files that both sides
// finished.
//
// --quality-curve adds bytes against quality for both quantizers:
// pngquant --quality 0-Q and ZOVIR --quality 0-Q for Q = 50, 60, ... 100,
// with total bytes and pooled PSNR over white per kind ("n/a" where the
// tool takes no such option).
//
// Progress goes to stderr; the results end as Markdown tables on stdout.

#include "bench_util.h"

#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "common/image/quality_target.h"
#include "common/image/rgba_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kZovir = std::string(PAVONA_BIN_DIR) + "/ZOVIR";
const std::string kKordoc = std::string(PAVONA_BIN_DIR) + "/KordoC";
const std::vector<std::string> kAllKinds = {"icons", "clipart", "screenshots", "charts", "photos"};
const std::vector<std::string> kChainZovirOptions = {"-P256", "-W0", "-D2", "-L8", "-Y10", "-C10",
                                                     "-G10", "-O8", "-I8", "-A0", "-R1", "-B1"};
constexpr int kQualities[] = {50, 60, 70, 80, 90, 100};
constexpr int kDefaultButteraugliStep = 4;
// What the default chain is held to against pngquant -> zopflipng -m.
constexpr double kBytesGoal = 0.97;
constexpr double kCpuGoal = 0.3;

// The rows of a kind's table, in order.
// The default chain is ZOVIR then KordoC; the chain with OptiPNG between
// them (the default until OptiPNG stopped paying) starts from the same
// ZOVIR output.
enum Row {
    ZovirAlone,
    PngquantAlone,
    ChainZovir,
    ChainKordoc,
    WithOptipng,
    WithOptipngKordoc,
    PngquantOptipng,
    PngquantZopfli,
    kRows
};

const char* rowName(int row)
{
    switch (row) {
    case ZovirAlone: return "`ZOVIR -P256`";
    case PngquantAlone: return "`pngquant`";
    case ChainZovir: return "default chain: `ZOVIR`";
    case ChainKordoc: return "default chain: + `KordoC`";
    case WithOptipng: return "with OptiPNG: `ZOVIR` + `optipng -i0`";
    case WithOptipngKordoc: return "with OptiPNG: + `KordoC`";
    case PngquantOptipng: return "`pngquant` -> `optipng -o2`";
    case PngquantZopfli: return "`pngquant` -> `zopflipng -m`";
    }
    return "";
}

// One file through one row.
struct Outcome {
    bool ok = false;
    std::string failure;  // why not, when not ok
    std::uintmax_t bytes = 0;
    std::uint64_t errorOnWhite = 0;  // summed squared error, all channels
    std::uint64_t errorOnBlack = 0;
    std::uint64_t samples = 0;  // pixels * 3
    std::optional<double> butteraugli;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    // ZOVIR's quality measure (common/image/quality_target.h), curve only:
    // the blurred, composited mean squared error times samples, and the
    // file's 0-100 quality.
    double scaleError = 0;
    int quality = 0;
};

// The sums over the files of a row (or over the files two rows share).
struct Totals {
    int files = 0;
    std::uintmax_t bytes = 0;
    std::uint64_t errorOnWhite = 0;
    std::uint64_t errorOnBlack = 0;
    std::uint64_t samples = 0;
    double butteraugli = 0;
    int butteraugliFiles = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    double scaleError = 0;
    int qualitySum = 0;

    void add(const Outcome& o)
    {
        ++files;
        scaleError += o.scaleError;
        qualitySum += o.quality;
        bytes += o.bytes;
        errorOnWhite += o.errorOnWhite;
        errorOnBlack += o.errorOnBlack;
        samples += o.samples;
        cpuSeconds += o.cpuSeconds;
        wallSeconds += o.wallSeconds;
        if (o.butteraugli) {
            butteraugli += *o.butteraugli;
            ++butteraugliFiles;
        }
    }
};

// 8-bit R, G, B of each pixel over a plain background (0 black, 255 white):
// (c * a + bg * (255 - a)) / 255 rounded half up.
std::vector<std::uint8_t> composited(const common::RgbaImage& image, int background)
{
    std::vector<std::uint8_t> out(image.pixels.size() * 3);
    std::size_t i = 0;
    for (const std::uint32_t c : image.pixels) {
        const int a = common::alphaOf(c);
        for (int shift : {0, 8, 16})
            out[i++] = std::uint8_t((int((c >> shift) & 0xFF) * a + background * (255 - a) + 127) / 255);
    }
    return out;
}

std::uint64_t squaredError(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int d = int(a[i]) - int(b[i]);
        sum += std::uint64_t(d * d);
    }
    return sum;
}

// Pooled PSNR in dB; infinite when nothing differs.
double psnr(std::uint64_t error, std::uint64_t samples)
{
    if (error == 0)
        return INFINITY;
    return 10 * std::log10(255.0 * 255.0 * double(samples) / double(error));
}

std::string psnrText(std::uint64_t error, std::uint64_t samples)
{
    if (samples == 0)
        return "";
    if (error == 0)
        return "lossless";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", psnr(error, samples));
    return text;
}

std::optional<common::RgbaImage> readPng(const std::string& path, std::string& why)
{
    auto loaded = common::LoadRgbaImageFile(path, nullptr);
    if (!loaded) {
        why = "unreadable (" + loaded.error().message + ")";
        return std::nullopt;
    }
    return std::move(loaded).value();
}

// An RGB PNG of the picture composited over white, for butteraugli.
bool writeOnWhite(const std::vector<std::uint8_t>& onWhite, int width, int height, const std::string& path)
{
    common::RgbaImage opaque;
    opaque.width = width;
    opaque.height = height;
    opaque.pixels.resize(onWhite.size() / 3);
    for (std::size_t i = 0; i < opaque.pixels.size(); ++i)
        opaque.pixels[i] = std::uint32_t(onWhite[3 * i]) | std::uint32_t(onWhite[3 * i + 1]) << 8 |
                           std::uint32_t(onWhite[3 * i + 2]) << 16 | 0xFF000000u;
    const common::TNkDIB colours = common::RgbaColours(opaque);
    common::TPNGObject png;
    if (!common::ImageToPng(&colours, &png))
        return false;
    return bool(png.saveToFile(path));
}

// The source picture of one file, as the results are compared with it.
struct Source {
    std::string path;
    std::string name;
    common::RgbaImage image;
    std::vector<std::uint8_t> onWhite;
    std::vector<std::uint8_t> onBlack;
    std::string onWhitePng;  // written when butteraugli scores this file
    // Results already scored by butteraugli: the same pixels get the same score.
    std::vector<std::pair<std::vector<std::uint32_t>, double>> scored;
};

class Runner {
public:
    Runner(std::string temp, bool butteraugli) : m_temp(std::move(temp)), m_butteraugli(butteraugli) {}

    // Runs a command of a path and adds its times to the outcome; false
    // (with the reason in the outcome) when it failed.
    static bool step(const std::vector<std::string>& argv, Outcome& o)
    {
        const bench::ProcessTimes t = bench::runTimed(argv);
        o.cpuSeconds += t.cpuSeconds;
        o.wallSeconds += t.wallSeconds;
        if (t.exitCode != 0) {
            const std::string tool = fs::path(argv[0]).filename().string();
            o.failure = t.exitCode < 0 ? tool + " did not run or crashed" : tool + " exit " + std::to_string(t.exitCode);
            return false;
        }
        return true;
    }

    // Scores the file a path left in output against the source.
    void score(Source& source, const std::string& output, Outcome& o, bool withButteraugli)
    {
        std::string why;
        const std::optional<common::RgbaImage> result = readPng(output, why);
        if (!result) {
            o.failure = why;
            return;
        }
        if (result->width != source.image.width || result->height != source.image.height) {
            o.failure = "size changed to " + std::to_string(result->width) + "x" + std::to_string(result->height);
            return;
        }
        o.bytes = bench::fileBytes(output);
        const std::vector<std::uint8_t> onWhite = composited(*result, 255);
        o.errorOnWhite = squaredError(source.onWhite, onWhite);
        o.errorOnBlack = squaredError(source.onBlack, composited(*result, 0));
        o.samples = source.onWhite.size();
        o.ok = true;
        if (!withButteraugli || !m_butteraugli)
            return;
        for (const auto& [pixels, value] : source.scored)
            if (pixels == result->pixels) {
                o.butteraugli = value;
                return;
            }
        const std::string distorted = m_temp + "/distorted_on_white.png";
        if (source.onWhitePng.empty()) {
            source.onWhitePng = m_temp + "/source_on_white.png";
            if (!writeOnWhite(source.onWhite, source.image.width, source.image.height, source.onWhitePng)) {
                std::fprintf(stderr, "cannot write %s\n", source.onWhitePng.c_str());
                source.onWhitePng.clear();
                return;
            }
        }
        if (!writeOnWhite(onWhite, result->width, result->height, distorted)) {
            std::fprintf(stderr, "cannot write %s\n", distorted.c_str());
            return;
        }
        o.butteraugli = bench::butteraugliScore(source.onWhitePng, distorted);
        if (o.butteraugli)
            source.scored.emplace_back(result->pixels, *o.butteraugli);
    }

    // All rows for one file.
    std::vector<Outcome> runRows(Source& source, bool withButteraugli)
    {
        std::vector<Outcome> out(kRows);
        const std::string& in = source.path;
        const std::string a = m_temp + "/a.png";
        const std::string b = m_temp + "/b.png";
        std::error_code error;

        if (step({kZovir, in, a, "-P256"}, out[ZovirAlone]))
            score(source, a, out[ZovirAlone], withButteraugli);
        fs::remove(a, error);

        if (step(pngquant(in, a), out[PngquantAlone]))
            score(source, a, out[PngquantAlone], withButteraugli);
        fs::remove(a, error);

        // The default chain, measured after each step, and the chain with
        // OptiPNG from the same ZOVIR output; a later step carries the time
        // of the earlier ones.
        {
            const std::string w = m_temp + "/work.png";
            const std::string v = m_temp + "/work2.png";
            fs::copy_file(in, w, fs::copy_options::overwrite_existing, error);
            std::vector<std::string> zovir = {kZovir, w, w};
            zovir.insert(zovir.end(), kChainZovirOptions.begin(), kChainZovirOptions.end());
            struct Step {
                Row row;
                Row after;  // whose file and time it goes on from
                std::vector<std::string> argv;
                const std::string* file;
            };
            const Step steps[] = {
                {ChainZovir, kRows, zovir, &w},
                {WithOptipng, ChainZovir, {"optipng", "-i0", v}, &v},
                {WithOptipngKordoc, WithOptipng, {kKordoc, v, v}, &v},
                {ChainKordoc, ChainZovir, {kKordoc, w, w}, &w},
            };
            const std::string copyFailure = error ? "cannot copy the input: " + error.message() : "";
            for (const Step& st : steps) {
                Outcome& o = out[st.row];
                if (st.after != kRows) {
                    const Outcome& before = out[st.after];
                    o.cpuSeconds = before.cpuSeconds;
                    o.wallSeconds = before.wallSeconds;
                    if (!before.ok) {
                        o.failure = "an earlier step failed: " + before.failure;
                        continue;
                    }
                } else if (!copyFailure.empty()) {
                    o.failure = copyFailure;
                    continue;
                }
                if (st.row == WithOptipng)
                    fs::copy_file(w, v, fs::copy_options::overwrite_existing, error);
                if (step(st.argv, o))
                    score(source, *st.file, o, withButteraugli);
            }
            fs::remove(w, error);
            fs::remove(v, error);
        }

        {
            Outcome& o = out[PngquantOptipng];
            if (step(pngquant(in, a), o) && step({"optipng", "-o2", a}, o))
                score(source, a, o, withButteraugli);
            fs::remove(a, error);
        }
        {
            Outcome& o = out[PngquantZopfli];
            if (step(pngquant(in, a), o) && step({"zopflipng", "-m", "-y", a, b}, o))
                score(source, b, o, withButteraugli);
            fs::remove(a, error);
            fs::remove(b, error);
        }
        return out;
    }

    // pngquant and ZOVIR at --quality 0-Q.
    // score, and ZOVIR's quality measure of the result.
    void scoreWithScale(Source& source, const std::string& output, Outcome& o)
    {
        score(source, output, o, false);
        if (!o.ok)
            return;
        std::string why;
        const std::optional<common::RgbaImage> result = readPng(output, why);
        if (!result)
            return;
        const double psnr = common::BlurredCompositedPsnr(source.image, *result);
        o.quality = common::QualityFromPsnr(psnr);
        o.scaleError = psnr >= 99 ? 0 : 255.0 * 255.0 / std::pow(10.0, psnr / 10) * double(o.samples);
    }

    std::pair<Outcome, Outcome> runQuality(Source& source, int q)
    {
        const std::string a = m_temp + "/a.png";
        const std::string range = "0-" + std::to_string(q);
        std::error_code error;
        Outcome p;
        if (step({"pngquant", "--force", "--quality", range, "--output", a, source.path}, p))
            scoreWithScale(source, a, p);
        fs::remove(a, error);
        Outcome z;
        if (step({kZovir, source.path, a, "--quality", range}, z))
            scoreWithScale(source, a, z);
        fs::remove(a, error);
        return {p, z};
    }

private:
    static std::vector<std::string> pngquant(const std::string& in, const std::string& out)
    {
        return {"pngquant", "--force", "--output", out, "256", in};
    }

    std::string m_temp;
    bool m_butteraugli;
};

// Runs the set's fetch script with its output on stderr; its exit code.
int runFetch(const std::string& folder)
{
    const std::vector<std::string> argv = {"bash", PAVONA_FETCH_WEB_SET, folder};
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> pngFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string kib(std::uintmax_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / 1024);
    return text;
}

std::string fixed(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

struct KindResult {
    std::string kind;
    std::vector<std::string> names;
    std::uintmax_t sourceBytes = 0;
    std::vector<std::vector<Outcome>> rows = std::vector<std::vector<Outcome>>(kRows);  // [row][file]
    // [quality][0 pngquant, 1 ZOVIR][file]
    std::vector<std::vector<std::vector<Outcome>>> curve;
};

Totals totalsOf(const std::vector<Outcome>& outcomes)
{
    Totals t;
    for (const Outcome& o : outcomes)
        if (o.ok)
            t.add(o);
    return t;
}

// The sums of two rows over the files that both finished.
std::pair<Totals, Totals> sharedTotals(const std::vector<Outcome>& x, const std::vector<Outcome>& y)
{
    std::pair<Totals, Totals> t;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i].ok && y[i].ok) {
            t.first.add(x[i]);
            t.second.add(y[i]);
        }
    return t;
}

std::string failuresOf(const std::vector<Outcome>& outcomes, const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        if (!outcomes[i].ok)
            text += (text.empty() ? "" : "; ") + names[i] + ": " + outcomes[i].failure;
    return text;
}

void printKind(const KindResult& k, int butteraugliStep)
{
    const std::size_t files = k.names.size();
    std::printf("\n### %s (%zu file%s, %s KiB as given)\n\n", k.kind.c_str(), files, files == 1 ? "" : "s",
                kib(k.sourceBytes).c_str());
    std::printf("| path | bytes | KiB | PSNR on white dB | PSNR on black dB | butteraugli | CPU s | wall s | failed |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::vector<std::string> notes;
    for (int r = 0; r < kRows; ++r) {
        const Totals t = totalsOf(k.rows[std::size_t(r)]);
        const int failed = int(files) - t.files;
        if (t.files == 0) {
            std::printf("| %s | | | | | | | | %d |\n", rowName(r), failed);
        } else {
            const std::string butteraugli =
                t.butteraugliFiles > 0 ? fixed(t.butteraugli / t.butteraugliFiles, 3) : std::string();
            std::printf("| %s | %ju | %s | %s | %s | %s | %.2f | %.2f | %d |\n", rowName(r), t.bytes,
                        kib(t.bytes).c_str(), psnrText(t.errorOnWhite, t.samples).c_str(),
                        psnrText(t.errorOnBlack, t.samples).c_str(), butteraugli.c_str(), t.cpuSeconds,
                        t.wallSeconds, failed);
        }
        if (failed > 0)
            notes.push_back(std::string(rowName(r)) + " failed on " + failuresOf(k.rows[std::size_t(r)], k.names));
    }
    if (butteraugliStep > 0) {
        std::string scored;
        for (std::size_t f = 0; f < files; f += std::size_t(butteraugliStep))
            scored += (scored.empty() ? "" : ", ") + std::to_string(f + 1);
        std::printf("\nbutteraugli: mean over file%s %s (one in %d; --butteraugli-every changes it).\n",
                    files > std::size_t(butteraugliStep) ? "s" : "", scored.c_str(), butteraugliStep);
    }
    for (const std::string& note : notes)
        std::printf("- %s\n", note.c_str());

    const auto [chain, zopfli] = sharedTotals(k.rows[ChainKordoc], k.rows[PngquantZopfli]);
    const auto [zovir, pngquant] = sharedTotals(k.rows[ZovirAlone], k.rows[PngquantAlone]);
    std::printf("\n");
    if (chain.files > 0 && zopfli.bytes > 0 && zopfli.cpuSeconds > 0)
        std::printf("- default chain vs `pngquant` -> `zopflipng -m` (%d files): bytes %.3fx (goal <= %.2fx), "
                    "CPU time %.3fx (goal <= %.1fx)\n",
                    chain.files, double(chain.bytes) / double(zopfli.bytes), kBytesGoal,
                    chain.cpuSeconds / zopfli.cpuSeconds, kCpuGoal);
    if (zovir.files > 0 && pngquant.bytes > 0)
        std::printf("- `ZOVIR -P256` vs `pngquant` (%d files): bytes %.3fx, PSNR on white %+.2f dB, on black %+.2f dB\n",
                    zovir.files, double(zovir.bytes) / double(pngquant.bytes),
                    psnr(zovir.errorOnWhite, zovir.samples) - psnr(pngquant.errorOnWhite, pngquant.samples),
                    psnr(zovir.errorOnBlack, zovir.samples) - psnr(pngquant.errorOnBlack, pngquant.samples));
}

void printSummary(const std::vector<KindResult>& kinds)
{
    std::printf("\n### Summary\n\nDefault chain against `pngquant` -> `zopflipng -m` (goals: bytes <= %.2fx, CPU "
                "time <= %.1fx), and `ZOVIR -P256` against `pngquant`, each over the files both finished.\n\n",
                kBytesGoal, kCpuGoal);
    std::printf("| kind | chain bytes ratio | met | chain CPU ratio | met | ZOVIR/pngquant bytes | PSNR on white "
                "diff dB | PSNR on black diff dB |\n");
    std::printf("|---|---:|---|---:|---|---:|---:|---:|\n");
    for (const KindResult& k : kinds) {
        const auto [chain, zopfli] = sharedTotals(k.rows[ChainKordoc], k.rows[PngquantZopfli]);
        const auto [zovir, pngquant] = sharedTotals(k.rows[ZovirAlone], k.rows[PngquantAlone]);
        std::string cells;
        if (chain.files > 0 && zopfli.bytes > 0 && zopfli.cpuSeconds > 0) {
            const double bytes = double(chain.bytes) / double(zopfli.bytes);
            const double cpu = chain.cpuSeconds / zopfli.cpuSeconds;
            cells += fixed(bytes, 3) + " | " + (bytes <= kBytesGoal ? "yes" : "no") + " | " + fixed(cpu, 3) + " | " +
                     (cpu <= kCpuGoal ? "yes" : "no");
        } else {
            cells += "n/a | | n/a | ";
        }
        cells += " | ";
        if (zovir.files > 0 && pngquant.bytes > 0) {
            cells += fixed(double(zovir.bytes) / double(pngquant.bytes), 3) + " | ";
            const double white = psnr(zovir.errorOnWhite, zovir.samples) - psnr(pngquant.errorOnWhite, pngquant.samples);
            const double black = psnr(zovir.errorOnBlack, zovir.samples) - psnr(pngquant.errorOnBlack, pngquant.samples);
            char text[64];
            std::snprintf(text, sizeof text, "%+.2f | %+.2f", white, black);
            cells += text;
        } else {
            cells += "n/a | | ";
        }
        std::printf("| %s | %s |\n", k.kind.c_str(), cells.c_str());
    }
}

void printCurve(const KindResult& k)
{
    std::printf("\n### %s: bytes against quality (%zu files; PSNR on white and ZOVIR's blurred measure, pooled; "
                "quality: the mean of the files' ZOVIR quality)\n\n",
                k.kind.c_str(), k.names.size());
    std::printf("| --quality | pngquant bytes | PSNR dB | blurred dB | quality | failed | ZOVIR bytes | PSNR dB | "
                "blurred dB | quality | failed |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (std::size_t q = 0; q < std::size(kQualities); ++q) {
        std::string cells;
        for (int tool = 0; tool < 2; ++tool) {
            const std::vector<Outcome>& outcomes = k.curve[q][std::size_t(tool)];
            const Totals t = totalsOf(outcomes);
            const int failed = int(outcomes.size()) - t.files;
            if (t.files == 0) {
                cells += " | n/a | n/a | n/a | n/a | " + std::to_string(failed);
                continue;
            }
            const double blurred =
                t.scaleError <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(t.samples) / t.scaleError);
            cells += " | " + std::to_string(t.bytes) + " | " + psnrText(t.errorOnWhite, t.samples) + " | " +
                     fixed(blurred, 2) + " | " + fixed(double(t.qualitySum) / t.files, 1) + " | " +
                     std::to_string(failed);
        }
        std::printf("| 0-%d%s |\n", kQualities[q], cells.c_str());
    }
    for (int tool = 0; tool < 2; ++tool) {
        // One line per tool: which files failed at which quality.
        std::string text;
        for (std::size_t q = 0; q < std::size(kQualities); ++q) {
            const std::vector<Outcome>& outcomes = k.curve[q][std::size_t(tool)];
            if (totalsOf(outcomes).files == 0 && !outcomes.empty()) {
                text += (text.empty() ? "" : "; ") + std::string("0-") + std::to_string(kQualities[q]) +
                        ": all (" + outcomes.front().failure + ")";
                continue;
            }
            const std::string failures = failuresOf(outcomes, k.names);
            if (!failures.empty())
                text += (text.empty() ? "" : "; ") + std::string("0-") + std::to_string(kQualities[q]) + ": " + failures;
        }
        if (!text.empty())
            std::printf("- %s failed at %s\n", tool == 0 ? "pngquant" : "ZOVIR", text.c_str());
    }
}

int usage()
{
    std::fprintf(stderr,
                 "usage: bench_web_kinds [SET] [--kinds icons,clipart,screenshots,charts,photos] [--files N]\n"
                 "                       [--butteraugli-every N] [--quality-curve | --only-curve]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string set = PAVONA_WEB_SET_DIR;
    std::vector<std::string> kinds = kAllKinds;
    std::size_t maxFiles = 24;
    int butteraugliStep = kDefaultButteraugliStep;
    bool qualityCurve = false;
    bool onlyCurve = false;  // the curve without the tables of the paths
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--kinds" && i + 1 < argc) {
            kinds.clear();
            std::stringstream list(argv[++i]);
            std::string kind;
            while (std::getline(list, kind, ',')) {
                if (std::find(kAllKinds.begin(), kAllKinds.end(), kind) == kAllKinds.end()) {
                    std::fprintf(stderr, "unknown kind: %s\n", kind.c_str());
                    return usage();
                }
                kinds.push_back(kind);
            }
            if (kinds.empty())
                return usage();
        } else if (arg == "--files" && i + 1 < argc) {
            const int n = std::atoi(argv[++i]);
            if (n < 1)
                return usage();
            maxFiles = std::size_t(n);
        } else if (arg == "--butteraugli-every" && i + 1 < argc) {
            butteraugliStep = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--quality-curve") {
            qualityCurve = true;
        } else if (arg == "--only-curve") {
            qualityCurve = onlyCurve = true;
        } else if (!arg.empty() && arg[0] != '-') {
            set = arg;
        } else {
            return usage();
        }
    }

    std::vector<std::string> programs = {kZovir, kKordoc, "pngquant", "optipng", "zopflipng"};
    if (butteraugliStep > 0)
        programs.push_back("butteraugli");
    for (const std::string& program : programs)
        if (!bench::haveProgram(program))
            return 1;

    if (!fs::exists(set + "/MANIFEST.txt")) {
        std::fprintf(stderr, "web picture set not found in %s: fetching it with %s (about 128 MB of Debian packages)\n",
                     set.c_str(), PAVONA_FETCH_WEB_SET);
        const int status = runFetch(set);
        if (status != 0) {
            std::fprintf(stderr, "fetching the web picture set failed (exit %d)\n", status);
            return 1;
        }
    }

    bench::TempFolder temp;
    if (!temp.make("web"))
        return 1;
    Runner runner(temp.path, butteraugliStep > 0);

    std::vector<KindResult> results;
    for (const std::string& kind : kinds) {
        std::vector<std::string> files = pngFiles(set + "/" + kind);
        if (files.empty()) {
            std::fprintf(stderr, "no PNG files in %s/%s (remove %s/MANIFEST.txt to fetch the set anew)\n", set.c_str(),
                         kind.c_str(), set.c_str());
            return 1;
        }
        if (files.size() > maxFiles)
            files.resize(maxFiles);
        KindResult k;
        k.kind = kind;
        if (qualityCurve)
            k.curve.assign(std::size(kQualities), std::vector<std::vector<Outcome>>(2));
        for (std::size_t f = 0; f < files.size(); ++f) {
            Source source;
            source.path = files[f];
            source.name = fs::path(files[f]).filename().string();
            std::fprintf(stderr, "%s %zu of %zu: %s\n", kind.c_str(), f + 1, files.size(), source.name.c_str());
            std::string why;
            std::optional<common::RgbaImage> image = readPng(source.path, why);
            if (!image) {
                std::fprintf(stderr, "cannot read %s: %s\n", source.path.c_str(), why.c_str());
                return 1;
            }
            source.image = std::move(*image);
            source.onWhite = composited(source.image, 255);
            source.onBlack = composited(source.image, 0);
            k.names.push_back(source.name);
            k.sourceBytes += bench::fileBytes(source.path);

            const bool withButteraugli = butteraugliStep > 0 && f % std::size_t(butteraugliStep) == 0;
            std::vector<Outcome> outcomes =
                onlyCurve ? std::vector<Outcome>() : runner.runRows(source, withButteraugli);
            for (std::size_t r = 0; r < outcomes.size(); ++r) {
                if (!outcomes[r].ok)
                    std::fprintf(stderr, "  %s failed on %s: %s\n", rowName(int(r)), source.name.c_str(),
                                 outcomes[r].failure.c_str());
                k.rows[r].push_back(std::move(outcomes[r]));
            }
            if (qualityCurve)
                for (std::size_t q = 0; q < std::size(kQualities); ++q) {
                    auto [p, z] = runner.runQuality(source, kQualities[q]);
                    k.curve[q][0].push_back(std::move(p));
                    k.curve[q][1].push_back(std::move(z));
                }
        }
        results.push_back(std::move(k));
    }

    std::printf("\n## Web picture kinds: ZOVIR and the default chain against pngquant paths\n\n");
    std::printf("Set: %s. Each tool runs as a whole process on each file. Default chain: the input copied, then "
                "`ZOVIR w w",
                set.c_str());
    for (const std::string& option : kChainZovirOptions)
        std::printf(" %s", option.c_str());
    std::printf("`, `KordoC w w`, measured after each step (times add up); \"with OptiPNG\" runs `optipng -i0` on "
                "the same ZOVIR output before KordoC. PSNR: source and result "
                "composited over white / black, pooled over the kind. butteraugli: both composited over white. "
                "CPU: user + system of the tool processes.\n");
    if (!onlyCurve) {
        for (const KindResult& k : results)
            printKind(k, butteraugliStep);
        printSummary(results);
    }
    if (qualityCurve)
        for (const KindResult& k : results)
            printCurve(k);
    return 0;
}
