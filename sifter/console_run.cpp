// SPDX-License-Identifier: MIT
#include "sifter/console_run.h"

#include "common/image/png_conversions.h"
#include "common/image/quality_target.h"
#include "common/ini/ini_file.h"
#include "common/platform/file_names.h"
#include "common/platform/files.h"
#include "common/plugins/susie_loader.h"
#include "common/text/text.h"
#include "sifter/batch_log.h"
#include "sifter/batch_pipeline.h"
#include "sifter/batch_progress.h"
#include "sifter/batch_settings.h"
#include "sifter/file_list.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <system_error>
#include <unordered_set>

namespace sifter {

namespace {

// The last columns bytes of text or fewer, not cut inside a UTF-8 sequence,
// "..." in front when something was cut.
std::string lastPartFitting(const std::string& text, std::size_t columns)
{
    // Text that already fits comes back unchanged, with no "..." added.
    if (text.size() <= columns)
        return text;
    // With three columns or fewer there is no room for "..." and any text after it, so nothing is
    // shown.
    if (columns <= 3)
        return std::string();
    // Three columns are kept for "...". For example, 20 bytes of text and 10 columns give start
    // 13, so the last 7 bytes follow the dots and the result is 10 bytes long.
    std::size_t start = text.size() - (columns - 3);
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence. Moving start past them begins the
    // result on a whole character, so the result can be shorter than columns but never longer.
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        ++start;
    return "..." + text.substr(start);
}

// Milliseconds on the steady clock. Only differences between two readings are used (elapsed time,
// time left), so where the clock starts does not matter.
std::uint64_t steadyMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The batch run's questions and progress on the console.
class ConsoleHost : public BatchHost {
public:
    // Quiet turns verbose off, so quiet wins when both are given. The progress tracker starts
    // counting total files at the moment of construction.
    ConsoleHost(const ConsoleRunEnvironment& env, bool verbose, std::size_t total, bool quiet = false)
        : m_env(env), m_verbose(verbose && !quiet), m_quiet(quiet), m_total(total)
    {
        m_progress.Begin(total, steadyMs());
    }

    // The run's one total line (standard error): made, kept, failed,
    // refused, skipped, not started; bytes before and after; the time.
    void Summary(const BatchResult& result, std::size_t refused, std::size_t skipped, std::uint64_t ms)
    {
        // With --quiet the total line is left out, and failures and warnings are still printed as
        // they come.
        if (m_quiet)
            return;
        const bool stopped = result.end == BatchEnd::Stopped;
        std::ostream& err = *m_env.err;
        err << "SifterPNG: " << (stopped ? "stopped: " : "") << m_made << " made";
        if (m_kept > 0)
            err << " (" << m_kept << " kept the original's bytes)";
        err << ", " << result.failures.size() << " failed";
        if (refused > 0)
            err << ", " << refused << " refused";
        if (skipped > 0)
            err << ", " << skipped << " skipped";
        // Files that were made plus files that failed are the ones that ended. For example, a
        // total of 10 with 6 made and 1 failed prints "3 not started", which happens when a run is
        // stopped.
        const std::size_t ended = m_made + result.failures.size();
        if (m_total > ended)
            err << ", " << (m_total - ended) << " not started";
        if (m_warned > 0)
            err << ", " << m_warned << (m_warned == 1 ? " warning" : " warnings");
        // The byte totals count made files only, added up in FileDone. The share compares the new
        // bytes with the original bytes.
        err << "; " << m_before << " -> " << m_after << " bytes (" << ShareText(m_after, m_before) << ") in "
            << DurationText(ms) << std::endl;
    }

    // A null stop flag means no stop can be asked for. Otherwise the flag set from outside, for
    // example by a signal handler, is read on each check.
    bool StopRequested() override { return m_env.stop != nullptr && m_env.stop->load(); }

    // No one is there to answer a box, so the text goes to standard error and a fixed answer comes
    // back.
    common::PromptAnswer ShowJobMessage(const std::string& text, const std::string& caption,
                                        common::PromptButtons buttons, JobMessageIcon) override
    {
        ClearProgress();
        // The end box of the window: the summary line says it here, and the
        // failures were named as they came.
        if (caption == kFinishCaption)
            return common::PromptAnswer::Ok;
        std::ostream& err = *m_env.err;
        err << "SifterPNG: ";
        if (!caption.empty())
            err << caption << ": ";
        err << text << std::endl;
        // An OK box is answered OK and an OK/Cancel box Cancel. Yes/No and Yes/No/Cancel boxes
        // fall through to No, so no question is confirmed without a person.
        switch (buttons) {
        case common::PromptButtons::Ok: return common::PromptAnswer::Ok;
        case common::PromptButtons::OkCancel: return common::PromptAnswer::Cancel;
        case common::PromptButtons::YesNo:
        case common::PromptButtons::YesNoCancel: break;
        }
        return common::PromptAnswer::No;
    }

    // Pictures the pipeline cannot read itself go through the loaded plug-ins when there are any.
    // A false return means the file is treated as unreadable.
    bool LoadWithPlugin(common::TPNGObject& png, const std::string& path) override
    {
        if (m_env.plugIns == nullptr)
            return false;
        // Any exception from a plug-in or from the conversion is turned into a plain false. The
        // run goes on with the next file instead of ending.
        try {
            common::Result<common::TNkDIB> picture = m_env.plugIns->loadPicture(path);
            if (!picture)
                return false;
            common::TPNGObject result;
            if (!common::ImageToPng(&picture.value(), &result))
                return false;
            // png is replaced only once the conversion has succeeded, so a failed attempt leaves
            // the caller's object untouched.
            png = std::move(result);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Each step gets its own line on standard output, only with --verbose.
    void Reported(const BatchStepReport& report) override
    {
        // The whole file's line comes from FileDone.
        if (!m_verbose || report.stepTitle == "result")
            return;
        ClearProgress();
        *m_env.out << report.listedPath << ": " << report.stepTitle << ' ' << report.size << " bytes "
                   << report.milliseconds << " ms" << std::endl;
    }

    // Failures are named at once on standard error, whatever --quiet says. The summary only counts
    // them.
    void FileFailed(const BatchFailure& failure) override
    {
        ClearProgress();
        *m_env.err << "SifterPNG: " << failure.listedPath << ": failed: " << failure.reason << std::endl;
    }

    // The window offers to view the log; here it says where it is.
    void StoppedLogReady(const std::string&, const std::string& path) override { LogReady(path); }
    // With --quiet the log location is not printed.
    void LogReady(const std::string& path) override
    {
        if (m_quiet)
            return;
        ClearProgress();
        *m_env.err << "SifterPNG: log written to " << path << std::endl;
    }

    // The tracker takes the step first, so the redrawn line shows the file and step that began
    // last.
    void StepStarted(const BatchStepStart& start) override
    {
        m_progress.StepStarted(start);
        DrawProgress();
    }

    // Counting and warnings happen before the file's own line is printed, and the progress line is
    // drawn again last so that it stays under every message.
    void FileDone(const BatchFileReport& report) override
    {
        m_progress.FileDone(report, steadyMs());
        // Only made files count toward the byte totals and the warnings. A failed file is reported
        // through FileFailed.
        if (report.made) {
            ++m_made;
            // A file counts as kept once even when more than one of the three reasons holds for
            // it.
            m_kept += report.keptOriginal || report.qualityMissed || report.losslessKept ? 1 : 0;
            m_before += report.originalSize;
            m_after += report.newSize;
            // An animation gives its first frame only.
            if (report.frames > 1) {
                ++m_warned;
                ClearProgress();
                *m_env.err << "SifterPNG: " << report.listedPath << ": warning: an animation of " << report.frames
                           << " frames; only the first is in the new PNG" << std::endl;
            }
            // A PNG made of another format can be the larger file.
            if (common::asciiLower(ExtensionOf(report.listedPath)) != ".png" && report.newSize > report.originalSize) {
                // Formats other than PNG are never replaced by their own bytes, so a bigger result
                // is warned about here. The extension is compared without regard to case.
                ++m_warned;
                ClearProgress();
                *m_env.err << "SifterPNG: " << report.listedPath << ": warning: the new PNG (" << report.newSize
                           << " bytes) is larger than the original (" << report.originalSize << " bytes)"
                           << std::endl;
            }
        }
        // The file's line goes to standard output so it can be piped on its own. The warnings
        // above go to standard error and are printed even with --quiet.
        if (report.made && !m_quiet) {
            ClearProgress();
            std::ostream& out = *m_env.out;
            out << report.listedPath << " -> " << report.newFilePath << ' ' << report.newSize << " bytes "
                << ShareText(report.newSize, report.originalSize) << ' ' << report.milliseconds << " ms";
            // keptOriginal means the original's bytes were used. The wording depends on whether
            // the result was actually larger or only not smaller by enough.
            if (report.keptOriginal)
                out << ", original kept: the result (" << report.resultSize << " bytes) was "
                    << (report.resultSize > report.originalSize ? "larger" : "not smaller by enough");
            if (report.qualityMissed)
                out << ", original kept: below the minimum quality";
            if (report.losslessKept)
                out << ", lossless kept: the lossy result (" << report.resultSize << " bytes) did not gain enough";
            out << std::endl;
        }
        // Redrawn for every file done, not only for made files, so the count moves on after
        // failures too.
        DrawProgress();
    }

    // Takes the progress line off the terminal (before other lines, at the end).
    void ClearProgress()
    {
        // Nothing was drawn, so there is nothing to overwrite. This also keeps extra carriage
        // returns out of output that is not a terminal.
        if (m_shown == 0)
            return;
        *m_env.err << '\r' << std::string(m_shown, ' ') << '\r' << std::flush;
        // Zero marks that no progress line is on screen. The next message then starts at the
        // beginning of the line.
        m_shown = 0;
    }

private:
    // "[12/480, 1:05 left] name.png: ZOVIR": files done with, files listed,
    // the time left once a file is done, the file and step begun last (the
    // end of its name when the line would be wider than the terminal).
    void DrawProgress()
    {
        // Only a terminal gets the progress line. In a pipe or file the carriage returns would
        // leave clutter.
        if (!m_env.terminal)
            return;
        std::string line = "[";
        line += std::to_string(m_progress.Done());
        line += '/';
        line += std::to_string(m_progress.Files());
        // The time left appears only once the tracker can estimate it, that is after a file is
        // done.
        if (const std::optional<std::uint64_t> left = m_progress.RemainingMs(steadyMs())) {
            line += ", ";
            line += DurationText(*left);
            line += " left";
        }
        line += ']';
        // One column short of the width: a full line would wrap on some terminals.
        const std::size_t width = m_env.columns > 1 ? m_env.columns - 1 : 1;
        const std::string current = m_progress.CurrentText();
        // The name goes in only when at least one column is left after the counts and a space.
        // Otherwise the line stays bracket-only.
        if (!current.empty() && line.size() + 1 < width) {
            const std::string name = lastPartFitting(current, width - line.size() - 1);
            line += ' ';
            line += name;
        }
        // The bracket part alone can be wider than a very narrow terminal, so it is cut to the
        // width.
        if (line.size() > width)
            line.resize(width);
        std::ostream& err = *m_env.err;
        err << '\r' << line;
        // A shorter line than the previous one leaves old characters behind. Spaces cover them,
        // and then the line is written again so the cursor ends right after it.
        if (line.size() < m_shown)
            err << std::string(m_shown - line.size(), ' ') << '\r' << line;
        err << std::flush;
        // Remembered so that ClearProgress and the next draw know how much to blank out.
        m_shown = line.size();
    }

    // Held by reference: the environment must outlive the host, which RunFromConsole ensures by
    // keeping both alive for the whole run.
    const ConsoleRunEnvironment& m_env;
    const bool m_verbose;
    const bool m_quiet;
    const std::size_t m_total;
    // Counts of made files and files kept at original bytes, filled in by FileDone.
    std::size_t m_made = 0;
    std::size_t m_kept = 0;
    // Warnings for animations and for larger non-PNG results, counted once per warning.
    std::size_t m_warned = 0;
    // Byte totals of made files, 64-bit so that large batches do not overflow.
    std::uint64_t m_before = 0;
    std::uint64_t m_after = 0;
    // Tracks files done, the current step and the time left for DrawProgress.
    BatchProgress m_progress;
    std::size_t m_shown = 0; // the progress line's length on the terminal, 0 when none
};

// Every command-line error ends here, with the reason on standard error and a pointer to --help.
int usage(std::ostream& err, const std::string& why)
{
    err << "SifterPNG: " << why << "\n"
        << "SifterPNG --help lists the options.\n";
    return kExitBadCommandLine;
}

// N from 1 to kMaxJobs, digits only.
std::optional<unsigned> jobsValue(const std::string& text)
{
    // std::from_chars on an unsigned accepts digits only, with no sign, space or "+". For example,
    // "4x" stops at 'x', so next differs from end and the value is refused.
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    // Zero is refused here, unlike files_at_once, where 0 means the number of cores.
    if (text.empty() || error != std::errc() || next != end || value < 1 || value > kMaxJobs)
        return std::nullopt;
    return value;
}

// What the command line asks for.
struct RunOptions {
    // The settings file to read. RunFromConsole fills in the default before parsing, and --ini
    // replaces it.
    std::string iniPath;
    bool iniGiven = false;
    std::string folder;
    bool folderGiven = false;
    // Each optional field is empty unless its option was given, and the settings decide in that
    // case.
    std::optional<unsigned> jobs;
    std::optional<bool> keepSmaller;
    // Checked by ParseQualityRange while parsing. It overrides zovir_quality only after the
    // refusal check.
    std::optional<std::string> quality;  // MIN-MAX for ZOVIR's --quality
    std::optional<std::string> logPath;
    bool nulSeparated = false;
    bool verbose = false;
    bool quiet = false;
    bool dryRun = false;
    bool allImages = false;
    bool skipExisting = false;
    bool inPlace = false;
    std::optional<std::string> suffix;
    std::optional<int> minGain;
    bool saveIni = false;
    bool keepMetadata = false;
    // section, key, value: --set and the options that stand for keys, in
    // command-line order.
    std::vector<std::array<std::string, 3>> settings;
    bool help = false;
    // Names and --files-from lists in command-line order.
    struct Source {
        bool isList = false;
        std::string value;   // a name, or the list's file ("-": standard input)
    };
    std::vector<Source> sources;
};

// Parses args into options; the reason when the command line is bad.
std::optional<std::string> parseArguments(const std::vector<std::string>& args, RunOptions& options)
{
    // Once "--" has been seen, every later argument is taken as a name, even when it starts with
    // '-'.
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& argument = args[i];
        // A lone "-" or any word without a leading '-' is a file or folder name, kept in order
        // among the --files-from lists.
        if (optionsDone || argument.size() < 2 || argument[0] != '-') {
            options.sources.push_back({false, argument});
            continue;
        }
        if (argument == "--") {
            optionsDone = true;
            continue;
        }
        // Each of these paired flags overwrites the earlier one, so the last one on the command
        // line wins.
        if (argument == "--keep-smaller" || argument == "--no-keep-smaller") {
            options.keepSmaller = argument == "--keep-smaller";
            continue;
        }
        if (argument == "-0" || argument == "--null") {
            options.nulSeparated = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (argument == "--quiet" || argument == "-q") {
            options.quiet = true;
            continue;
        }
        if (argument == "--dry-run" || argument == "-n") {
            options.dryRun = true;
            continue;
        }
        if (argument == "--all-images") {
            options.allImages = true;
            continue;
        }
        if (argument == "--skip-existing") {
            options.skipExisting = true;
            continue;
        }
        if (argument == "--in-place") {
            options.inPlace = true;
            continue;
        }
        if (argument == "--save-ini") {
            options.saveIni = true;
            continue;
        }
        // --strip and --keep-metadata set the same flag, so the later of them decides.
        if (argument == "--keep-metadata" || argument == "--strip") {
            options.keepMetadata = argument == "--keep-metadata";
            continue;
        }
        // Options with a value: "--name VALUE" or "--name=VALUE".
        const std::size_t equals = argument.find('=');
        // With no '=', npos makes substr take the whole argument as the name.
        const std::string name = argument.substr(0, equals);
        if (name != "--ini" && name != "--folder" && name != "--jobs" && name != "--files-from" && name != "--log"
            && name != "--quality" && name != "--suffix" && name != "--min-gain" && name != "--set"
            && name != "--colors" && name != "--dither" && name != "--steps")
            return "unknown option " + argument;
        std::string value;
        // "--name=VALUE" takes everything after the first '='. The value may itself hold '=', as
        // --set needs.
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else {
            // The separate form takes the next argument as the value, even when it starts with
            // '-'.
            if (i + 1 >= args.size())
                return name + " needs a value";
            value = args[++i];
        }
        // An empty value is refused in both forms, for example "--log=" or "--log ''".
        if (value.empty())
            return name + " needs a value";
        if (name == "--ini") {
            options.iniPath = value;
            options.iniGiven = true;
        } else if (name == "--folder") {
            options.folder = value;
            options.folderGiven = true;
        } else if (name == "--jobs") {
            // A bad value gives nullopt here, which is then reported with the text that was given.
            options.jobs = jobsValue(value);
            if (!options.jobs)
                return "--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs) + ", not " + value;
        } else if (name == "--files-from") {
            options.sources.push_back({true, value});
        } else if (name == "--set") {
            // The first '.' and the first '=' split the value. For example,
            // "zovir.zovir_palnum=128" gives section "zovir", key "zovir_palnum" and value "128".
            // The dot must come before the '=' and both the section and the key must be non-empty.
            const std::size_t dot = value.find('.');
            const std::size_t is = value.find('=');
            if (dot == std::string::npos || is == std::string::npos || dot > is || dot == 0 || is == dot + 1)
                return "--set needs SECTION.KEY=VALUE, not " + value;
            const std::string section = value.substr(0, dot);
            const std::string key = value.substr(dot + 1, is - dot - 1);
            if (!IsBatchSettingsKey(section, key))
                return "--set: no settings key " + section + "." + key;
            // Stored as text and applied to the settings document later, in command-line order,
            // together with the shortcut options below.
            options.settings.push_back({section, key, value.substr(is + 1)});
        } else if (name == "--colors") {
            int colours = 0;
            const auto [next, error] = std::from_chars(value.data(), value.data() + value.size(), colours);
            if (error != std::errc() || next != value.data() + value.size() || colours < 2 || colours > 256)
                return "--colors needs a number from 2 to 256, not " + value;
            // The text given is stored unchanged, since it already parsed as a whole number from 2
            // to 256.
            options.settings.push_back({"zovir", "zovir_palnum", value});
        } else if (name == "--dither") {
            static constexpr std::pair<const char*, const char*> kModes[] = {
                {"none", "0"}, {"riemersma", "1"}, {"floyd-steinberg", "2"}, {"jarvis", "3"}, {"ordered", "4"}};
            // Case does not matter, and the digit itself is accepted too. For example, "Jarvis"
            // and "3" both store "3".
            const std::string mode = common::asciiLower(value);
            const auto found = std::find_if(std::begin(kModes), std::end(kModes),
                                            [&](const auto& m) { return mode == m.first || mode == m.second; });
            if (found == std::end(kModes))
                return "--dither needs none, riemersma, floyd-steinberg, jarvis or ordered, not " + value;
            // Always stores the digit form, the one the settings key holds.
            options.settings.push_back({"zovir", "zovir_dithermode", found->second});
        } else if (name == "--steps") {
            // Exactly the named steps, in the chain's own order.
            static constexpr std::pair<const char*, const char*> kSteps[] = {
                {"vela_arc", "main_VELAARC"}, {"glint", "main_GLINT"},     {"zovir", "main_ZOVIR"},
                {"pngrewrite", "main_pngrewrite"}, {"optipng", "main_OptiPNG"}, {"pngout", "main_PNGOut"},
                {"kordoc", "main_KordoC"}};
            std::vector<std::string> named;
            // Running to start <= size also takes the piece after the last comma. For example,
            // "zovir,kordoc" gives "zovir" and "kordoc", while "zovir," gives an empty piece that
            // is refused below.
            for (std::size_t start = 0; start <= value.size();) {
                std::size_t comma = value.find(',', start);
                if (comma == std::string::npos)
                    comma = value.size();
                named.push_back(common::asciiLower(value.substr(start, comma - start)));
                start = comma + 1;
            }
            // Every name is checked before anything is stored, so a wrong list adds no keys at
            // all.
            for (const std::string& step : named)
                if (std::none_of(std::begin(kSteps), std::end(kSteps), [&](const auto& s) { return step == s.first; }))
                    return "--steps: no step " + step +
                           " (vela_arc, glint, zovir, pngrewrite, optipng, pngout, kordoc)";
            // All seven main_ keys are written, "1" for the named steps and "0" for the rest, so
            // stored choices of steps not named are switched off.
            for (const auto& [step, key] : kSteps)
                options.settings.push_back(
                    {"main", key, std::find(named.begin(), named.end(), step) != named.end() ? "1" : "0"});
        } else if (name == "--min-gain") {
            // Starts out of range, so a parse that sets nothing is still refused.
            int gain = -1;
            const char* end = value.data() + value.size();
            const auto [next, error] = std::from_chars(value.data(), end, gain);
            if (error != std::errc() || next != end || gain < 0 || gain > 100)
                return "--min-gain needs a whole percentage from 0 to 100, not " + value;
            options.minGain = gain;
        } else if (name == "--suffix") {
            // Part of a file name: no folder separator in it.
            if (value.find('/') != std::string::npos)
                return "--suffix cannot hold a '/': " + value;
            // Only '/' is refused. An empty suffix cannot reach this point because empty values
            // are refused above.
            options.suffix = value;
        } else if (name == "--quality") {
            // Only checked here. The text itself is what the run later passes on.
            if (!common::ParseQualityRange(value))
                return "--quality needs MIN-MAX with 0 <= MIN <= MAX <= 100, not " + value;
            options.quality = value;
        } else {
            // Every other name was handled above, so this branch is --log.
            options.logPath = value;
        }
    }
    return std::nullopt;
}

// The text of a --files-from list; nothing when it cannot be read.
std::optional<std::string> readList(const std::string& path, std::istream* standardInput)
{
    // "-" reads all of standard input. Without one the list is empty, which is not an error.
    if (path == "-") {
        if (standardInput == nullptr)
            return std::string();
        return std::string(std::istreambuf_iterator<char>(*standardInput), std::istreambuf_iterator<char>());
    }
    std::error_code error;
    // A folder opens on some systems, so it is refused by name first instead of being read as an
    // empty list.
    if (std::filesystem::is_directory(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    // A read error partway through gives nothing instead of a partial list. Reaching the end of
    // the file does not set bad.
    if (in.bad())
        return std::nullopt;
    return text;
}

// The run's list: names as the window's command line takes them, folders as
// a drop adds them, each path once.
class ListBuilder {
public:
    // madeSuffix: "_S" and the step letters of the run, which mark the new
    // files a run makes beside their listed files.
    ListBuilder(std::ostream& err, bool allImages, std::string madeSuffix)
        : m_err(err), m_allImages(allImages), m_madeSuffix(std::move(madeSuffix))
    {
    }

    // Names that are refused are reported and counted, not thrown, so one bad name does not stop
    // the rest of the list.
    void Add(const std::string& name)
    {
        std::error_code error;
        if (std::filesystem::is_directory(name, error)) {
            // A folder gives its PNG files (every image with --all-images),
            // never the new files an earlier run made there.
            std::vector<std::string> images;
            // Fills images with the folder's files the same way a drop on the window does,
            // including its subfolders.
            AddDroppedPaths(images, {name});
            const std::filesystem::path root(name);
            for (const std::string& image : images) {
                // Without --all-images only files ending in .png, in any case, are taken from a
                // folder. A single listed file is checked by IsListableImageName instead.
                if (!m_allImages && common::asciiLower(ExtensionOf(image)) != ".png")
                    continue;
                if (IsMadeFileName(image, m_madeSuffix))
                    continue;
                // Its folder below the listed one, for a mirrored tree.
                const std::filesystem::path below =
                    std::filesystem::path(image).lexically_relative(root).parent_path();
                // For example, listing "pics" and finding "pics/a/b/x.png" gives "a/b". A file
                // directly in the folder gives "" instead of ".".
                Append(image, below.empty() || below == "." ? std::string() : below.string());
            }
        } else if (!std::filesystem::exists(std::filesystem::symlink_status(name, error))) {
            // symlink_status does not follow links, so a broken link still counts as existing and
            // goes on to the name check.
            m_err << "SifterPNG: " << name << ": failed: no such file or folder" << std::endl;
            ++m_refused;
        } else if (IsListableImageName(name)) {
            // A file named on its own has no subfolder, so it is never mirrored below --folder.
            Append(name, std::string());
        } else {
            // Reported here, not dropped in silence.
            m_err << "SifterPNG: " << name << ": failed: not an image file name" << std::endl;
            ++m_refused;
        }
    }

    // The listed files, each one once, in the order they were added.
    std::vector<std::string> m_files;
    // The same length and order as m_files. Index i of one belongs to index i of the other.
    std::vector<std::string> m_subfolders;  // per file: its folder below a listed folder, or empty
    std::size_t m_refused = 0;

private:
    void Append(const std::string& path, const std::string& subfolder)
    {
        // A path already listed is dropped without a message. The comparison is by exact string,
        // so two spellings of one file both get through.
        if (m_listed.insert(path).second) {
            m_files.push_back(path);
            m_subfolders.push_back(subfolder);
        }
    }

    std::ostream& m_err;
    const bool m_allImages;
    const std::string m_madeSuffix;
    std::unordered_set<std::string> m_listed;
};

} // namespace

// Splits a --files-from text into names, leaving out empty ones.
std::vector<std::string> SplitNameList(const std::string& text, bool nulSeparated)
{
    std::vector<std::string> names;
    // NUL mode exists for names that can hold newlines, such as output from find -print0.
    const char separator = nulSeparated ? '\0' : '\n';
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        // Only in newline mode: a trailing '\r' from CRLF text is removed. For example, "a\r\n\nb"
        // gives "a" and "b".
        if (!nulSeparated && !name.empty() && name.back() == '\r')
            name.pop_back();
        if (!name.empty())
            names.push_back(std::move(name));
        // A final separator ends the loop without adding an empty name.
        start = end + 1;
    }
    return names;
}

// The help text. The --jobs limit is filled in from kMaxJobs, so the text follows that constant.
std::string UsageText()
{
    return "usage: SifterPNG [FILES...]                      the window, FILES on its list\n"
           "       SifterPNG --run [OPTIONS] [FILES or FOLDERS...]\n"
           "                                                 the batch run without a window\n"
           "       SifterPNG --help | --version\n"
           "options of --run:\n"
           "  --ini FILE           settings from FILE (default SifterPNG2.ini beside the program)\n"
           "  --folder DIR         new files into DIR instead of beside the listed files; a listed\n"
           "                       FOLDER's tree is mirrored below DIR\n"
           "  --jobs N             N files side by side (1 to " +
           std::to_string(kMaxJobs) +
           "; default files_at_once of the\n"
           "                       settings, 0 there meaning the number of cores)\n"
           "  --keep-smaller       a PNG whose result would be larger keeps its own bytes in the\n"
           "  --no-keep-smaller    new file, or not (default keep_smaller of the settings: on)\n"
           "  --min-gain PCT       with keep-smaller, a lossy result wins only when it is PCT %\n"
           "                       smaller than the best lossless file: the original, or the\n"
           "                       chain's lossless steps alone on it (default min_gain: 5)\n"
           "  --quality MIN-MAX    ZOVIR uses the fewest colours that reach quality MAX (0-100);\n"
           "                       a PNG it cannot bring to MIN keeps its own bytes, another\n"
           "                       file fails (default zovir_quality of the settings: none)\n"
           "  --colors N           ZOVIR's colours, 2 to 256 (key zovir.zovir_palnum)\n"
           "  --dither MODE        none, riemersma, floyd-steinberg, jarvis or ordered\n"
           "  --steps LIST         exactly these steps, comma-separated: vela_arc, glint, zovir,\n"
           "                       pngrewrite, optipng, pngout, kordoc (run in that order)\n"
           "  --set SECTION.KEY=VALUE  any settings key for this run (README: Settings keys)\n"
           "  --keep-metadata      a PNG's text, time, colour-space and pixel-size chunks go\n"
           "                       into its new file\n"
           "  --strip              they do not (the default)\n"
           "  --save-ini           store the keys set here in the --ini file, making it from\n"
           "                       the defaults when it does not exist\n"
           "  --files-from FILE    add the names in FILE, one a line (\"-\": standard input)\n"
           "  -0, --null           the --files-from lists are separated by NUL bytes\n"
           "  --log FILE           write the log to FILE (turns the log on); without it the\n"
           "                       settings' make_log decides and log.htm goes beside the\n"
           "                       program, or to $XDG_DATA_HOME/pavona/ when that folder\n"
           "                       cannot be written\n"
           "  --verbose            a line for every step, and the tools' own output\n"
           "  -q, --quiet          print only failures and warnings\n"
           "  -n, --dry-run        list what would be made, make nothing\n"
           "  --skip-existing      skip a listed file whose new file is already there\n"
           "  --all-images         a FOLDER gives every image, not only its PNG files\n"
           "  --in-place           replace each listed PNG by its result when that is smaller\n"
           "                       (atomically, mode and owner kept); other files get new files\n"
           "  --suffix TEXT        the new name is NAME + TEXT + .png (default _S<steps>, or\n"
           "                       nothing with --folder)\n"
           "  a FOLDER adds the PNG files inside it and its subfolders (never the new\n"
           "  files a run made there: NAME_S<steps>.png, NAME_S<steps>_N.png)\n"
           "exit codes of --run: 0 every file got its new file, 1 the run ended early,\n"
           "                     2 a bad command line, 3 some files failed\n";
}

// Checks the command line, the lists and the settings before anything runs, then builds the
// snapshot and the file list. It returns one of the run's exit codes.
int RunFromConsole(const std::vector<std::string>& args, const ConsoleRunEnvironment& env)
{
    std::ostream& err = *env.err;
    RunOptions options;
    // With no settings folder the path is empty. Otherwise the environment's path is used, or
    // SifterPNG2.ini in the program's folder, and --ini can still replace it.
    options.iniPath = env.noSettingsFolder  ? std::string()
                      : env.iniPath.empty() ? env.programDir + kSettingsFileName
                                            : env.iniPath;
    // Parsing comes first, so a bad option fails even when --help is on the same line.
    if (const std::optional<std::string> bad = parseArguments(args, options))
        return usage(err, *bad);
    if (options.help) {
        *env.out << UsageText();
        return kExitAllMade;
    }
    // The target folder must already exist. It is not created.
    if (options.folderGiven && !common::directoryExists(options.folder))
        return usage(err, "no folder " + options.folder);
    if (options.iniGiven && !common::fileExists(options.iniPath)) {
        // A missing --ini file is made only with --save-ini. It is written from the defaults here,
        // and the keys set on the command line are stored further down.
        if (!options.saveIni)
            return usage(err, "no settings file " + options.iniPath + " (--save-ini makes one)");
        // A new settings file from the defaults (and the keys set here).
        if (common::Result<void> made =
                WriteBatchSettings(options.iniPath, DefaultBatchSettings(env.programDir, env.pathVariable));
            !made)
            return usage(err, made.error().message);
    }
    // Refused now, before a run, so it does not fail only when the log is written.
    if (options.logPath) {
        std::error_code error;
        if (std::filesystem::is_directory(*options.logPath, error))
            return usage(err, "--log names a folder: " + *options.logPath);
    }
    // The lists are read before anything runs: one that cannot be read is a
    // bad command line.
    std::vector<std::vector<std::string>> lists;
    // Each list is read once, in order. lists follows the order of the list sources, which the
    // file list below relies on through nextList.
    for (const RunOptions::Source& source : options.sources) {
        if (!source.isList)
            continue;
        const std::optional<std::string> text = readList(source.value, env.in);
        if (!text)
            return usage(err, "cannot read the list " + source.value);
        lists.push_back(SplitNameList(*text, options.nulSeparated));
    }

    BatchSnapshot snapshot;
    // A settings file that exists but cannot be read ends the run, while unknown keys only get a
    // warning.
    const common::IniFile ini(options.iniPath);
    if (ini.loadError()) {
        err << "SifterPNG: " << ini.loadError()->message << std::endl;
        return kExitEndedEarly;
    }
    // A key the settings do not have is most likely a typing error or a key
    // in the wrong section: said, not passed over in silence.
    for (const std::string& section : ini.document().sections())
        for (const std::string& key : ini.document().keys(section))
            if (!IsBatchSettingsKey(section, key))
                err << "SifterPNG: warning: " << options.iniPath << ": unknown key " << key << " in section ["
                    << section << "]" << std::endl;
    // The command-line keys go into a copy of the document, so the file is left alone unless
    // --save-ini is given.
    common::IniDocument document = ini.document();
    for (const auto& [section, key, value] : options.settings)
        document.writeString(section, key, value);
    // The whole settings set is written, not only the keys changed. This happens before the check
    // for files, so --save-ini with --set and no names still stores them.
    if (options.saveIni && !options.settings.empty()) {
        const BatchSettings changed =
            ReadBatchSettings(document, DefaultBatchSettings(env.programDir, env.pathVariable));
        if (common::Result<void> saved = WriteBatchSettings(options.iniPath, changed); !saved)
            return usage(err, saved.error().message);
    }
    // Read as the window reads them: the same values cleared, the same refusals.
    snapshot.settings =
        AsTheWindowShowsThem(ReadBatchSettings(document, DefaultBatchSettings(env.programDir, env.pathVariable)));
    // This check happens after the --set keys are applied, so a bad priority given on the command
    // line is refused too.
    if (const std::optional<std::string> refused = RunRefusal(snapshot.settings)) {
        err << "SifterPNG: " << *refused << std::endl;
        return kExitEndedEarly;
    }
    // The window asks for the folder at RUN; here it comes with --folder.
    snapshot.settings.OriginalFileRename = options.folderGiven;
    // The stored originalfile_rename is replaced: new files go into a folder exactly when --folder
    // was given.
    snapshot.newFileFolder = options.folder;
    // --jobs wins. Otherwise files_at_once is used, with 0 or an out-of-range value meaning the
    // number of cores.
    snapshot.jobs = options.jobs.value_or(FilesAtOnceFor(snapshot.settings.FilesAtOnce));
    snapshot.keepSmaller = options.keepSmaller.value_or(snapshot.settings.KeepSmaller);
    // --quality replaces zovir_quality only for this run, after the settings were saved.
    if (options.quality)
        snapshot.settings.ZovirQuality = *options.quality;
    snapshot.toolOutput = options.verbose;
    // --log turns the log on whatever make_log says.
    if (options.logPath) {
        snapshot.settings.MakeLog = true;
        snapshot.logPath = *options.logPath;
    } else {
        // An empty default path means no folder could hold the log. The run is told so through
        // noLogFolder.
        snapshot.logPath = DefaultBatchLogPath(env.programDir, env.xdgDataHome, env.home);
        snapshot.noLogFolder = snapshot.logPath.empty();
    }

    // Checked here, after --save-ini, so saving the settings alone is followed by this usage
    // error.
    if (options.sources.empty())
        return usage(err, "no files or folders to work on");

    // An empty suffix when none was given, while the file list below uses "_S" and the step
    // letters instead.
    snapshot.suffix = options.suffix.value_or(std::string());
    snapshot.inPlace = options.inPlace;
    // -1 when --min-gain was not given.
    snapshot.minGain = options.minGain.value_or(-1);
    snapshot.keepMetadata = options.keepMetadata;
    if (options.inPlace && options.folderGiven)
        return usage(err, "--in-place and --folder do not go together");
    // The suffix used to recognize an earlier run's new files inside folders: the one given, or
    // "_S" and the letters of the steps switched on.
    ListBuilder list(err, options.allImages,
                     options.suffix ? *options.suffix : "_S" + StepLetters(snapshot.settings));
    // Moves through lists in step with the list sources, so names keep their command-line order.
    std::size_t nextList = 0;
    for (const RunOptions::Source& source : options.sources) {
        if (!source.isList) {
            list.Add(source.value);
            continue;
        }
        for (const std::string& name : lists[nextList])
            list.Add(name);
        ++nextList;
    }
    // --skip-existing: a listed file whose new file is there is done.
    std::size_t skipped = 0;
    // Only files that get past --skip-existing go into the snapshot, together with their
    // subfolders.
    for (std::size_t i = 0; i < list.m_files.size(); ++i) {
        const std::string& listed = list.m_files[i];
        // The same naming the run uses, so the check looks at the exact file the run would make.
        const std::string newName = NewFileNameFor(listed, snapshot.settings, snapshot.settings.OriginalFileRename,
                                                   snapshot.newFileFolder, snapshot.suffix, list.m_subfolders[i]);
        // --in-place replaces only PNG files. Other listed files still get new files and are
        // checked by name.
        const bool inPlaceFile =
            options.inPlace && common::asciiLower(ExtensionOf(listed)) == ".png";
        // Without --skip-existing every file is kept.
        if (options.skipExisting && (inPlaceFile ? IsDoneInPlace(listed) : common::fileExists(newName))) {
            ++skipped;
            // Skips are printed only on a dry run, since the summary counts them on a real one.
            if (options.dryRun && !options.quiet)
                *env.out << listed << ": skipped, " << newName << " is there" << std::endl;
            continue;
        }
        if (options.dryRun && !options.quiet)
            *env.out << listed << " -> " << (options.inPlace ? listed : newName) << " (not made: dry run)"
                     << std::endl;
        snapshot.files.push_back(listed);
        snapshot.subfolders.push_back(list.m_subfolders[i]);
    }
    // A dry run makes nothing. Refused names still give the "some failed" exit code.
    if (options.dryRun)
        return list.m_refused == 0 ? kExitAllMade : kExitSomeFailed;
    // Nothing left and nothing refused counts as success. When names were refused, the run still
    // goes on so that the summary reports them.
    if (snapshot.files.empty() && list.m_refused == 0) {
        if (!options.quiet)
            err << "SifterPNG: nothing to do: " << (skipped > 0 ? "every listed file is done" : "no image files listed")
                << std::endl;
        return kExitAllMade;
    }
    snapshot.programDir = env.programDir;
    snapshot.pathVariable = env.pathVariable;

    // The total is the files that will actually run. Skipped and refused files are reported apart
    // from it.
    ConsoleHost host(env, options.verbose, snapshot.files.size(), options.quiet);
    const std::uint64_t started = steadyMs();
    const BatchResult result = RunBatch(snapshot, host);
    // The progress line is cleared before the summary so the summary starts at the beginning of a
    // clean line.
    host.ClearProgress();
    host.Summary(result, list.m_refused, skipped, steadyMs() - started);
    // A log that was asked for and not written is a failed run too.
    if (result.end != BatchEnd::Finished || result.logFailed)
        return kExitEndedEarly;
    // Every listed file must be made and no name refused for exit code 0.
    return result.failures.empty() && list.m_refused == 0 ? kExitAllMade : kExitSomeFailed;
}

} // namespace sifter
