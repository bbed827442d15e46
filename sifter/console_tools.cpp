// SPDX-License-Identifier: MIT
#include "sifter/console_tools.h"

#include "common/platform/file_names.h"
#include "common/platform/files.h"
#include "common/platform/process.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace sifter {

namespace {

// Only space and tab separate arguments here, so any other whitespace, such as a newline, stays
// inside an argument.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The opening of every command line: the tool in double quotes, any double
// quote inside doubled (the program name knows no backslash escapes).
std::string toolPart(const std::string& toolPath, bool callByBareName)
{
    // With callByBareName only the file-name part goes in, and RunTool later resolves that bare
    // name through ResolveProgram; a name a"b comes out as "a""b".
    std::string out = "\"";
    for (char c : callByBareName ? common::fileNameOnly(toolPath) : toolPath) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + '"';
}

// The letter and the number are joined with no blank between them, so " -P" and 256 give " -P256".
void appendOption(std::string& line, const char* letter, int value)
{
    line += letter;
    line += std::to_string(value);
}

// The work file is both the input and the output argument. SizeMode chooses which of the width and
// height pairs come from the settings and which are fixed: mode 1 with Width 640 and Unit 2 gives
// "640 2 0 2". A mode outside 0 to 4 is returned as an error, and BuildCommandLine passes that
// error on.
common::Result<std::string> velaArcLine(const TVELA_ARC_Option& o, const std::string& work)
{
    const std::string width = FormatReal(o.Width);
    const std::string height = FormatReal(o.Height);
    const std::string unit = std::to_string(o.Unit);
    // The four size arguments, in the order width, width unit, height, height unit.
    std::string w, wu, h, hu;
    switch (o.SizeMode) {
    case 0: w = width; wu = unit; h = height; hu = unit; break;
    case 1: w = width; wu = unit; h = "0"; hu = unit; break;
    case 2: w = width; wu = unit; h = "100"; hu = "1"; break;
    case 3: w = "0"; wu = unit; h = height; hu = unit; break;
    case 4: w = "100"; wu = "1"; h = height; hu = unit; break;
    default:
        return common::makeError(common::ErrorCode::InvalidArgument,
                                 "VELA_ARC width height mode error");
    }
    std::string line = toolPart(o.ToolPath, o.CallByBareName);
    line += ' ' + QuotePath(work);
    line += ' ' + w + ' ' + wu + ' ' + h + ' ' + hu;
    line += ' ' + std::to_string(o.Method);
    line += o.ProtectTransparent ? " 1" : " 0";
    // TransparentPos is already zero-based here, because RecordsFrom subtracted one from the
    // settings value.
    line += ' ' + std::to_string(o.TransparentPos);
    line += ' ' + QuotePath(work);
    return line;
}

std::string glintLine(const TGLINT_Option& o, const std::string& work)
{
    std::string line = toolPart(o.ToolPath, o.CallByBareName);
    line += ' ' + QuotePath(work);
    line += ' ' + std::to_string(o.Method);
    // Gamma goes through FormatReal, so 2.2 is written as "2.2" and not in a fixed-width form.
    line += ' ' + FormatReal(o.Gamma);
    line += ' ' + QuotePath(work);
    return line;
}

std::string zovirLine(const TMOSKC_Option& o, const std::string& work)
{
    std::string line = toolPart(o.ToolPath, o.CallByBareName);
    line += ' ' + QuotePath(work);
    // Both work paths come first, and each option after them is a letter glued to its number.
    line += ' ' + QuotePath(work);
    appendOption(line, " -P", o.ColourCount);
    appendOption(line, " -W", o.AddFix16 ? 1 : 0);
    appendOption(line, " -D", o.DitherMode);
    appendOption(line, " -L", o.DitherLevel);
    appendOption(line, " -Y", o.BY);
    appendOption(line, " -C", o.RC);
    appendOption(line, " -G", o.GM);
    appendOption(line, " -O", o.OutputAccuracy);
    // The input accuracy is shifted by 5 before it is passed, so a setting of 0 gives -I5.
    appendOption(line, " -I", o.InputAccuracy + 5);
    appendOption(line, " -A", o.TransparentCorner);
    // These two options are appended on every call, whatever the settings say.
    line += " -R1 -B1";
    if (!o.PaletteFile.empty())
        line += ' ' + QuotePath("-F" + o.PaletteFile);
    if (!o.Quality.empty())
        line += " --quality " + QuotePath(o.Quality);
    return line;
}

// The "work" "work" [options] form of pngrewrite, PNGOut and KordoC.
std::string inOutLine(const std::string& toolPath, bool bare, const std::string& work,
                      const std::string& options)
{
    std::string line = toolPart(toolPath, bare);
    line += ' ' + QuotePath(work);
    line += ' ' + QuotePath(work);
    if (!options.empty())
        line += ' ' + options;
    return line;
}

std::string optipngLine(const TOptiPNG_Option& o, const std::string& work)
{
    std::string line = toolPart(o.ToolPath, o.CallByBareName);
    // A level above 7 leaves out -o altogether.
    if (o.Level <= 7)
        appendOption(line, " -o", o.Level);
    line += o.Interlace ? " -i1" : " -i0";
    if (o.ToolBackup)
        line += " -k";
    if (o.ToolLog)
        line += " -log";
    if (!o.OtherOptions.empty())
        line += ' ' + o.OtherOptions;
    // Only one work path is given, and it goes last, after the raw OtherOptions text.
    line += ' ' + QuotePath(work);
    return line;
}

} // namespace

// Copies the settings into the per-tool records that BuildCommandLine and ToolPathOf read.
// addFix16 comes from the caller and not from the settings. Two position values are shifted on the
// way, and PaletteFile is left empty unless PaletteOnlyFromFile is set, in which case zovirLine
// adds the -F argument.
ToolRecords RecordsFrom(const BatchSettings& s, bool addFix16)
{
    ToolRecords r;
    r.VelaArc.ToolPath = s.VelaArcPath;
    r.VelaArc.CallByBareName = s.VelaArcSysFolder;
    r.VelaArc.SizeMode = s.VelaArcXYMode;
    r.VelaArc.Width = s.VelaArcWidth;
    r.VelaArc.Height = s.VelaArcHeight;
    r.VelaArc.Unit = s.VelaArcXYUnit;
    r.VelaArc.Method = s.VelaArcMethod;
    r.VelaArc.ProtectTransparent = s.VelaArcProtectTransparent;
    // The settings value is one-based, so 1 becomes 0 in the record.
    r.VelaArc.TransparentPos = s.VelaArcTransparentPos - 1;

    r.Glint.ToolPath = s.GlintPath;
    r.Glint.CallByBareName = s.GlintSysFolder;
    r.Glint.Method = s.GlintMethod;
    r.Glint.Gamma = s.GlintGamma;

    r.Zovir.ToolPath = s.ZovirPath;
    r.Zovir.CallByBareName = s.ZovirSysFolder;
    r.Zovir.ColourCount = s.ZovirPalNum;
    r.Zovir.AddFix16 = addFix16;
    r.Zovir.DitherMode = s.ZovirDitherMode;
    r.Zovir.DitherLevel = s.ZovirDitherLV;
    // The value 0 means no transparent corner; otherwise the value is one-based, so ZovirTransPos
    // 0 with ZovirAddPalTrans set gives 1.
    r.Zovir.TransparentCorner = s.ZovirAddPalTrans ? s.ZovirTransPos + 1 : 0;
    r.Zovir.BY = s.ZovirBY;
    r.Zovir.RC = s.ZovirRC;
    r.Zovir.GM = s.ZovirGM;
    r.Zovir.OutputAccuracy = s.ZovirOut;
    r.Zovir.InputAccuracy = s.ZovirIn;
    r.Zovir.PaletteFile = s.PaletteOnlyFromFile ? s.PaletteOnlyFromFilePath : std::string();
    r.Zovir.Quality = s.ZovirQuality;

    r.KordoC.ToolPath = s.KordocPath;
    r.KordoC.CallByBareName = s.KordocSysFolder;

    r.OptiPNG.ToolPath = s.OptipngPath;
    r.OptiPNG.CallByBareName = s.OptipngSysFolder;
    r.OptiPNG.Level = s.OptipngO;
    r.OptiPNG.Interlace = s.OptipngI;
    r.OptiPNG.ToolLog = s.OptipngLog;
    r.OptiPNG.ToolBackup = s.OptipngK;
    r.OptiPNG.OtherOptions = s.OptipngOption;

    r.PNGOut.ToolPath = s.PngoutPath;
    r.PNGOut.CallByBareName = s.PngoutSysFolder;
    r.PNGOut.Options = s.PngoutOption;

    r.Pngrewrite.ToolPath = s.PngrewritePath;
    r.Pngrewrite.CallByBareName = s.PngrewriteSysFolder;
    r.Pngrewrite.Options = s.PngrewriteOption;
    return r;
}

// A value outside the enum's cases gives an empty name. ToolRunFailure and MissingToolMessage
// build their texts from this name.
const char* ToolFileName(BatchStep step)
{
    switch (step) {
    case BatchStep::Resize: return kVelaArcFile;
    case BatchStep::GrayScale: return kGlintFile;
    case BatchStep::Quantize: return kZovirFile;
    case BatchStep::Pngrewrite: return kPngrewriteFile;
    case BatchStep::OptiPNG: return kOptipngFile;
    case BatchStep::PNGOut: return kPngoutFile;
    case BatchStep::KordoC: return kKordocFile;
    }
    return "";
}

// The result is a reference into r, so r must outlive its use. An unknown step gets a static empty
// string, so the reference stays valid.
const std::string& ToolPathOf(BatchStep step, const ToolRecords& r)
{
    switch (step) {
    case BatchStep::Resize: return r.VelaArc.ToolPath;
    case BatchStep::GrayScale: return r.Glint.ToolPath;
    case BatchStep::Quantize: return r.Zovir.ToolPath;
    case BatchStep::Pngrewrite: return r.Pngrewrite.ToolPath;
    case BatchStep::OptiPNG: return r.OptiPNG.ToolPath;
    case BatchStep::PNGOut: return r.PNGOut.ToolPath;
    case BatchStep::KordoC: return r.KordoC.ToolPath;
    }
    static const std::string none;
    return none;
}

// The output is built to round-trip through SplitCommandLine. For example, a\"b becomes "a\\""b":
// the splitter reads the two backslashes before the quote as one backslash, then reads the doubled
// quote inside quotes as one literal quote. A trailing backslash, as in dir\, is doubled so that
// it does not escape the closing quote.
std::string QuotePath(const std::string& path)
{
    // Backslashes count only before a double quote: those before a quote of
    // the name and before the closing quote are doubled, so that the
    // splitter gives every one back.
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : path) {
        if (c == '\\') {
            ++backslashes;
            out += c;
            continue;
        }
        if (c == '"') {
            out.append(backslashes, '\\');
            out += "\"\"";
        } else {
            out += c;
        }
        backslashes = 0;
    }
    out.append(backslashes, '\\');
    out += '"';
    return out;
}

std::string FormatReal(long double value)
{
    char buffer[64];
    // The general format with 15 significant digits gives 0.1 as "0.1" and 1e20 as "1e+20".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::general, 15);
    if (result.ec != std::errc())
        return "0";
    std::string text(buffer, result.ptr);
    // A conversion failure gives "0", and negative zero is written as "0".
    return text == "-0" ? "0" : text;
}

// Apart from an unknown step, only Resize can return an error, through velaArcLine's mode check.
common::Result<std::string> BuildCommandLine(BatchStep step, const ToolRecords& r,
                                             const std::string& workFile)
{
    switch (step) {
    case BatchStep::Resize:
        return velaArcLine(r.VelaArc, workFile);
    case BatchStep::GrayScale:
        return glintLine(r.Glint, workFile);
    case BatchStep::Quantize:
        return zovirLine(r.Zovir, workFile);
    case BatchStep::Pngrewrite:
        return inOutLine(r.Pngrewrite.ToolPath, r.Pngrewrite.CallByBareName, workFile,
                         r.Pngrewrite.Options);
    case BatchStep::OptiPNG:
        return optipngLine(r.OptiPNG, workFile);
    case BatchStep::PNGOut:
        return inOutLine(r.PNGOut.ToolPath, r.PNGOut.CallByBareName, workFile, r.PNGOut.Options);
    case BatchStep::KordoC:
        return inOutLine(r.KordoC.ToolPath, r.KordoC.CallByBareName, workFile, std::string());
    }
    return common::makeError(common::ErrorCode::InvalidArgument, "unknown batch step");
}

// An empty line gives no arguments at all. Any other line gives at least the program entry, which
// is empty when the line starts with a blank. The program name takes no escapes, and a quote left
// unclosed takes the rest of the line.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> args;
    if (line.empty())
        return args;

    // The program name: no escapes at all.
    std::size_t i = 0;
    std::string program;
    if (line[0] == '"') {
        i = 1;
        while (i < line.size() && line[i] != '"')
            program += line[i++];
        if (i < line.size())
            ++i;  // the closing quote
    } else {
        while (i < line.size() && !isBlank(line[i]))
            program += line[i++];
    }
    args.push_back(program);

    // The arguments.
    const std::size_t n = line.size();
    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        // The quoted state runs across the whole argument, so a"b c"d gives the single argument ab
        // cd.
        while (i < n && (quoted || !isBlank(line[i]))) {
            if (line[i] == '\\') {
                std::size_t count = 0;
                while (i < n && line[i] == '\\') {
                    ++count;
                    ++i;
                }
                // With 2n backslashes before a quote, n backslashes are kept and the quote is
                // handled as a delimiter; with 2n+1, n are kept and a literal quote is added. So
                // three backslashes and a quote give \".
                if (i < n && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                    // An even count leaves the quote to the branch below.
                } else {
                    // Backslashes that are not followed by a quote are all kept as they stand.
                    arg.append(count, '\\');
                }
            } else if (line[i] == '"') {
                // Inside quotes, a doubled quote gives one literal quote and the argument stays
                // quoted. Outside quotes, "" toggles twice, so standing alone it gives an empty
                // argument.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string ResolveProgram(const std::string& name, const std::string& programDir,
                           const std::string& pathVariable)
{
    return common::findProgram(name, programDir, pathVariable);
}

// Maps the settings' item indices to a start mode. An index out of range returns an error that
// tells the user to delete the settings file.
common::Result<ToolStart> PrepareToolStart(int consoleWindowItem, int consolePriorityItem)
{
    ToolStart start;
    switch (consoleWindowItem) {
    case 0: start.showMode = ShowWindowMode::Hidden; break;
    case 1: start.showMode = ShowWindowMode::MinimizedNoActivate; break;
    case 2: start.showMode = ShowWindowMode::Minimized; break;
    case 3: start.showMode = ShowWindowMode::Normal; break;
    default:
        return common::makeError(common::ErrorCode::InvalidArgument,
                                 "Start up info error. Close this programs, and delete SifterPNG2.ini");
    }
    switch (consolePriorityItem) {
    // Item 0 runs the tools at idle priority.
    case 0: start.idle = true; break;
    case 1: start.idle = false; break;
    default:
        return common::makeError(common::ErrorCode::InvalidArgument,
                                 "Console Priority error. Close this programs, and delete SifterPNG2.ini");
    }
    return start;
}

// Checks the stored path as it is, without the PATH search that RunTool does for bare names.
bool ToolExists(BatchStep step, const ToolRecords& records)
{
    return common::fileExists(ToolPathOf(step, records));
}

common::ProcessOutcome RunTool(const std::string& commandLine, const ToolStart& start,
                               const std::string& programDir, const std::string& pathVariable,
                               std::function<bool()> stopRequested)
{
    std::vector<std::string> args = SplitCommandLine(commandLine);
    common::ProcessOutcome outcome;
    // This preset makes both early returns carry ENOENT as the start error.
    outcome.startError = ENOENT;
    if (args.empty())
        return outcome;
    // args[0] stays as it was written in the line, while the program is started from its resolved
    // path.
    const std::string program = ResolveProgram(args[0], programDir, pathVariable);
    if (program.empty())
        return outcome;
    common::ProcessOptions options;
    options.idle = start.idle;
    // Error output is captured so that ToolRunFailure can read errorTail; standard output is
    // discarded unless start.output is set.
    options.captureErrors = true;
    options.discardOutput = !start.output;
    options.stopRequested = std::move(stopRequested);
    return common::runProcess(program, args, options);
}

// Returns nothing on exit status 0, or on PNGOut's kPngoutNotSmaller status. Otherwise the reason
// covers a failed start, a signal or a nonzero status, followed by the tool's own line.
std::optional<std::string> ToolRunFailure(BatchStep step, const common::ProcessOutcome& outcome)
{
    const std::string tool = ToolFileName(step);
    std::string reason;
    if (!outcome.started) {
        reason = tool + " could not be started: " + std::strerror(outcome.startError);
    } else if (!outcome.exited) {
        reason = tool + " was ended by signal " + std::to_string(outcome.signal);
    } else if (outcome.exitCode == 0 || (step == BatchStep::PNGOut && outcome.exitCode == kPngoutNotSmaller)) {
        return std::nullopt;
    } else {
        reason = tool + " exited with status " + std::to_string(outcome.exitCode);
    }
    // The tool's own message ("ZOVIR: option -P must lie in 2 to 256") is
    // the reason, also when a usage text follows it; else the last line.
    std::string last = outcome.lastErrorLine();
    const std::string own = tool + ": ";
    // Walks errorTail backward one line at a time and keeps the latest line that begins with the
    // tool name and ": ". For "ZOVIR: bad\nusage\n", it skips the empty last piece and the usage
    // line, then takes "ZOVIR: bad".
    for (std::size_t end = outcome.errorTail.size(); end > 0;) {
        const std::size_t start = outcome.errorTail.rfind('\n', end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = outcome.errorTail.substr(from, end - from);
        // Strips the carriage return left at the end of a CRLF line.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.compare(0, own.size(), own) == 0) {
            last = line;
            break;
        }
        if (start == std::string::npos)
            break;
        end = start;
    }
    if (!last.empty())
        reason += ": " + last;
    return reason;
}

// Returns a short title and a longer text. When a checked path is given, it is added on a second
// line.
ToolMessage MissingToolMessage(BatchStep step, const std::string& checkedPath)
{
    const std::string file = ToolFileName(step);
    std::string text = file + " is not found, and processing stops.";
    if (!checkedPath.empty())
        text += "\n(looked for " + checkedPath + ")";
    return ToolMessage{file + " not found", text};
}

} // namespace sifter
