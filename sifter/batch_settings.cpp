// SPDX-License-Identifier: MIT
#include "sifter/batch_settings.h"

#include "common/platform/app_folders.h"
#include "common/platform/files.h"
#include "common/text/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>
#include <thread>
#include <variant>

namespace sifter {

using common::IniDocument;
using common::Result;

namespace {

// One key of the file and the member that holds it.
using Member = std::variant<int BatchSettings::*, bool BatchSettings::*, long double BatchSettings::*,
                            std::string BatchSettings::*>;

// The type of member decides how the key is read and written: readInteger, readBool, or a string
// for text and reals.
struct Field {
    const char* section;
    const char* key;
    Member member;
};

// The file in its order: sections, then keys within each section. Reading
// and writing both walk this list.
const Field kFields[] = {
    {"main", "SifterPNG_Priority", &BatchSettings::SifterPNGPriority},
    {"main", "ConsolePriority9x", &BatchSettings::ConsolePriority9x},
    {"main", "ConsoleWindow", &BatchSettings::ConsoleWindow},
    {"main", "originalfile_rename", &BatchSettings::OriginalFileRename},
    {"main", "makenewfolder", &BatchSettings::MakeNewFolder},
    {"main", "make_log", &BatchSettings::MakeLog},
    {"main", "main_GLINT", &BatchSettings::StepGLINT},
    {"main", "main_VELAARC", &BatchSettings::StepVELAARC},
    {"main", "main_ZOVIR", &BatchSettings::StepZOVIR},
    {"main", "main_KordoC", &BatchSettings::StepKordoC},
    {"main", "main_OptiPNG", &BatchSettings::StepOptiPNG},
    {"main", "main_PNGOut", &BatchSettings::StepPNGOut},
    {"main", "main_pngrewrite", &BatchSettings::StepPngrewrite},
    {"main", "Clipboard_File_Folder", &BatchSettings::ClipboardFolder},
    {"main", "files_at_once", &BatchSettings::FilesAtOnce},
    {"main", "keep_smaller", &BatchSettings::KeepSmaller},
    {"main", "min_gain", &BatchSettings::MinGain},
    {"main", "window_width", &BatchSettings::WindowWidth},
    {"main", "window_height", &BatchSettings::WindowHeight},

    {"glint", "glint_path", &BatchSettings::GlintPath},
    {"glint", "glint_sysfolder", &BatchSettings::GlintSysFolder},
    {"glint", "glint_method", &BatchSettings::GlintMethod},
    {"glint", "glint_gamma", &BatchSettings::GlintGamma},

    {"vela_arc", "vela_arc_path", &BatchSettings::VelaArcPath},
    {"vela_arc", "vela_arc_sysfolder", &BatchSettings::VelaArcSysFolder},
    {"vela_arc", "vela_arc_xymode", &BatchSettings::VelaArcXYMode},
    {"vela_arc", "vela_arc_WIDTH", &BatchSettings::VelaArcWidth},
    {"vela_arc", "vela_arc_HEIGHT", &BatchSettings::VelaArcHeight},
    {"vela_arc", "vela_arc_XYUNIT", &BatchSettings::VelaArcXYUnit},
    {"vela_arc", "vela_arc_method", &BatchSettings::VelaArcMethod},
    {"vela_arc", "vela_arc_protectTransparent", &BatchSettings::VelaArcProtectTransparent},
    {"vela_arc", "vela_arc_transparentpos", &BatchSettings::VelaArcTransparentPos},

    {"zovir", "zovir_path", &BatchSettings::ZovirPath},
    {"zovir", "zovir_sysfolder", &BatchSettings::ZovirSysFolder},
    {"zovir", "zovir_palnum", &BatchSettings::ZovirPalNum},
    {"zovir", "zovir_dithermode", &BatchSettings::ZovirDitherMode},
    {"zovir", "zovir_ditherLV", &BatchSettings::ZovirDitherLV},
    {"zovir", "zovir_addpaltrans", &BatchSettings::ZovirAddPalTrans},
    {"zovir", "zovir_transpos", &BatchSettings::ZovirTransPos},
    {"zovir", "zovir_BY", &BatchSettings::ZovirBY},
    {"zovir", "zovir_RC", &BatchSettings::ZovirRC},
    {"zovir", "zovir_GM", &BatchSettings::ZovirGM},
    {"zovir", "zovir_out", &BatchSettings::ZovirOut},
    {"zovir", "zovir_in", &BatchSettings::ZovirIn},
    {"zovir", "palette_only_from_file", &BatchSettings::PaletteOnlyFromFile},
    {"zovir", "palette_only_from_file_path", &BatchSettings::PaletteOnlyFromFilePath},
    {"zovir", "zovir_quality", &BatchSettings::ZovirQuality},

    {"kordoc", "kordoc_path", &BatchSettings::KordocPath},
    {"kordoc", "kordoc_sysfolder", &BatchSettings::KordocSysFolder},

    {"optipng", "optipng_path", &BatchSettings::OptipngPath},
    {"optipng", "optipng_sysfolder", &BatchSettings::OptipngSysFolder},
    {"optipng", "optipng_o", &BatchSettings::OptipngO},
    {"optipng", "optipng_i", &BatchSettings::OptipngI},
    {"optipng", "optipng_k", &BatchSettings::OptipngK},
    {"optipng", "optipng_log", &BatchSettings::OptipngLog},
    {"optipng", "optipng_option", &BatchSettings::OptipngOption},

    {"pngout", "pngout_path", &BatchSettings::PngoutPath},
    {"pngout", "pngout_sysfolder", &BatchSettings::PngoutSysFolder},
    {"pngout", "pngout_option", &BatchSettings::PngoutOption},

    {"pngrewrite", "pngrewrite_path", &BatchSettings::PngrewritePath},
    {"pngrewrite", "pngrewrite_sysfolder", &BatchSettings::PngrewriteSysFolder},
    {"pngrewrite", "pngrewrite_option", &BatchSettings::PngrewriteOption},
};

// Merges the lambdas into one visitor, so std::visit calls the lambda whose parameter matches the
// member-pointer type that Member holds.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The folder without trailing '/', except the root itself.
std::string withoutTrailingSlash(std::string folder)
{
    // size > 1 keeps "/" itself: "a//" becomes "a", "/" stays "/", and "" stays "".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Reals as written by realText; a leading '+' and exponents are accepted,
// anything not a finite number fails.
bool parseReal(std::string_view text, long double& out)
{
    // A single leading '+' is stripped here because from_chars takes no '+'. A second sign after
    // it, as in "+-1" or "++1", is refused, since from_chars would otherwise read the '-'.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return false;
    }
    long double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                           std::chars_format::general);
    // The whole text must be read, so "1.5x", " 1.5" and empty text fail. The "inf" and "nan" that
    // from_chars accepts are refused by isfinite.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// The shortest decimal text that reads back as the same value.
std::string realText(long double value)
{
    // The spin editors hold doubles: a value that is one is written in the
    // shortest form that reads back as that double (2.2, not the digits of
    // its long double widening).
    char buffer[64];
    const double narrow = static_cast<double>(value);
    // A value equal to its double narrowing goes through the double overload; any other value
    // keeps long double precision. Should to_chars fail, "0" is written.
    const auto [end, ec] = static_cast<long double>(narrow) == value
                               ? std::to_chars(buffer, buffer + sizeof buffer, narrow)
                               : std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reading trims blanks and drops one pair of enclosing quotes; a value that
// would lose something that way is stored inside a pair of double quotes.
std::string storedText(const std::string& value)
{
    if (value.empty())
        return value;
    // A blank at either end, or a value already enclosed in a matching pair of quotes, is wrapped.
    // " a" is stored as "\" a\"", and 'x' in single quotes gets an outer pair that reading drops,
    // so the inner quotes survive. A single quote character alone is stored as it is.
    const bool blankAtEnd = isBlank(value.front()) || isBlank(value.back());
    const bool quoted = value.size() >= 2 && value.front() == value.back()
        && (value.front() == '"' || value.front() == '\'');
    return blankAtEnd || quoted ? '"' + value + '"' : value;
}

} // namespace

std::string DefaultToolPath(const std::string& fileName, const std::string& programDir,
                            const std::string& pathVariable)
{
    // programDir may end in '/'; it is stripped so that inFolder adds exactly one.
    const std::string programFolder = withoutTrailingSlash(programDir);
    const auto inFolder = [&](const std::string& folder) {
        // The root gets no second slash: "/" and "tool" give "/tool", not "//tool".
        return (folder == "/" ? folder : folder + "/") + fileName;
    };
    const auto holds = [&](const std::string& folder) { return common::fileExists(inFolder(folder)); };

    // The search order is the program folder, then each PATH entry from left to right, then
    // /usr/bin; the first folder that holds the file wins.
    if (holds(programFolder))
        return inFolder(programFolder);
    // Empty entries of PATH are skipped: the current folder is no place for
    // a default.
    std::size_t pos = 0;
    // The <= lets the entry after the last ':' be handled. "/a::/b" yields "/a", "" (skipped) and
    // "/b"; an empty PATH runs once with an empty folder that is skipped.
    while (pos <= pathVariable.size()) {
        std::size_t end = pathVariable.find(':', pos);
        if (end == std::string::npos)
            end = pathVariable.size();
        const std::string folder = withoutTrailingSlash(pathVariable.substr(pos, end - pos));
        if (!folder.empty() && holds(folder))
            return inFolder(folder);
        // Past the last entry, end is the size, so pos becomes size + 1 and the loop ends.
        pos = end + 1;
    }
    if (holds("/usr/bin"))
        return inFolder("/usr/bin");
    // When no folder holds the file, the path in the program folder is returned anyway, so a path
    // is always set even where no file exists.
    return inFolder(programFolder);
}

BatchSettings DefaultBatchSettings(const std::string& programDir, const std::string& pathVariable)
{
    BatchSettings s;
    // Pasted pictures go beside a portable program, else to the user's data
    // folder (never into an installed bin/).
    s.ClipboardFolder = withoutTrailingSlash(common::portableProgramFolder(programDir)
                                                 ? programDir
                                                 : common::userDataFolder(common::userFoldersFromEnvironment()));
    s.GlintPath = DefaultToolPath(kGlintFile, programDir, pathVariable);
    s.VelaArcPath = DefaultToolPath(kVelaArcFile, programDir, pathVariable);
    s.ZovirPath = DefaultToolPath(kZovirFile, programDir, pathVariable);
    s.KordocPath = DefaultToolPath(kKordocFile, programDir, pathVariable);
    s.OptipngPath = DefaultToolPath(kOptipngFile, programDir, pathVariable);
    s.PngoutPath = DefaultToolPath(kPngoutFile, programDir, pathVariable);
    s.PngrewritePath = DefaultToolPath(kPngrewriteFile, programDir, pathVariable);
    // A step whose tool is nowhere to be found starts switched off, so that
    // the first run works with what this machine has.
    s.StepZOVIR = s.StepZOVIR && common::fileExists(s.ZovirPath);
    s.StepKordoC = s.StepKordoC && common::fileExists(s.KordocPath);
    s.StepOptiPNG = s.StepOptiPNG && common::fileExists(s.OptipngPath);
    s.StepPngrewrite = s.StepPngrewrite && common::fileExists(s.PngrewritePath);
    return s;
}

// Works on a copy taken by value, so the caller's settings are left as they were. The second
// argument is the list's item count: ConsoleWindow with 4 items keeps 0 to 3 and turns 4 into -1.
BatchSettings AsTheWindowShowsThem(BatchSettings s)
{
    // A list shown an item number it lacks has no selection (-1).
    const auto item = [](int& value, int count) {
        if (value < 0 || value >= count)
            value = -1;
    };
    item(s.SifterPNGPriority, 4);
    item(s.ConsolePriority9x, 2);
    item(s.ConsoleWindow, 4);
    item(s.VelaArcXYMode, 5);
    item(s.VelaArcXYUnit, 3);
    item(s.VelaArcMethod, 10);
    item(s.VelaArcTransparentPos, 5);
    item(s.ZovirDitherMode, 5);
    item(s.ZovirDitherLV, 11);
    item(s.ZovirTransPos, 4);
    item(s.ZovirOut, 9);
    item(s.ZovirIn, 4);
    item(s.OptipngO, 9);
    // The radio group takes -1 below -1 and its last item above; the track
    // bars run from 0 to 20. The spin editors keep any value.
    s.GlintMethod = std::clamp(s.GlintMethod, -1, 7);
    s.ZovirBY = std::clamp(s.ZovirBY, 0, 20);
    s.ZovirRC = std::clamp(s.ZovirRC, 0, 20);
    s.ZovirGM = std::clamp(s.ZovirGM, 0, 20);
    return s;
}

std::optional<std::string> RunRefusal(const BatchSettings& s)
{
    // Only SifterPNGPriority is checked. A value outside 0 to 3 refuses the run with
    // kPriorityErrorText; nullopt lets it go on.
    if (s.SifterPNGPriority < 0 || s.SifterPNGPriority > 3)
        return std::string(kPriorityErrorText);
    return std::nullopt;
}

unsigned FilesAtOnceFor(int filesAtOnce)
{
    // A value from 1 to 64 is taken as it is. Anything else (0, negative, or above 64) means
    // hardware_concurrency, which is 0 when that count is unknown, hence the max with 1.
    if (filesAtOnce >= 1 && filesAtOnce <= 64)
        return unsigned(filesAtOnce);
    return std::max(1u, std::thread::hardware_concurrency());
}

BatchSettings ReadBatchSettings(const IniDocument& ini, const BatchSettings& defaults)
{
    // Each key absent from the document falls back to the value that defaults holds for it.
    BatchSettings s = defaults;
    for (const Field& f : kFields) {
        std::visit(Overloaded{
                       [&](int BatchSettings::*m) { s.*m = ini.readInteger(f.section, f.key, defaults.*m); },
                       [&](bool BatchSettings::*m) { s.*m = ini.readBool(f.section, f.key, defaults.*m); },
                       [&](long double BatchSettings::*m) {
                           long double value = 0;
                           // Reals are read as text: an absent key (empty text) or text that
                           // parseReal refuses gives the default rather than 0.
                           s.*m = parseReal(ini.readString(f.section, f.key, ""), value) ? value : defaults.*m;
                       },
                       [&](std::string BatchSettings::*m) { s.*m = ini.readString(f.section, f.key, defaults.*m); },
                   },
                   f.member);
    }
    return s;
}

Result<void> WriteBatchSettings(const std::string& iniPath, const BatchSettings& settings)
{
    // The file is written only by updateFile at the end; a refused value returns before that call.
    common::MemIniFile file(iniPath);
    IniDocument& doc = file.document();
    for (const Field& f : kFields) {
        Result<void> stored;
        std::visit(Overloaded{
                       [&](int BatchSettings::*m) { doc.writeInteger(f.section, f.key, settings.*m); },
                       [&](bool BatchSettings::*m) { doc.writeBool(f.section, f.key, settings.*m); },
                       [&](long double BatchSettings::*m) { doc.writeString(f.section, f.key, realText(settings.*m)); },
                       [&](std::string BatchSettings::*m) {
                           const std::string& value = settings.*m;
                           // A line break would split the INI line, so such a value is refused
                           // with InvalidArgument, naming the key and the file.
                           if (value.find_first_of("\r\n") != std::string::npos) {
                               stored = common::makeError(common::ErrorCode::InvalidArgument,
                                                          std::string("settings: line break in the value of ")
                                                              + f.key + " for " + iniPath);
                               // This return leaves only the lambda; the loop checks stored right
                               // after std::visit.
                               return;
                           }
                           doc.writeString(f.section, f.key, storedText(value));
                       },
                   },
                   f.member);
        // The first refused key ends the whole write; the keys after it are not set.
        if (!stored)
            return stored;
    }
    return file.updateFile();
}

bool IsBatchSettingsKey(const std::string& section, const std::string& key)
{
    // Section and key compare in ASCII lower case, so "MAIN" with "Make_Log" matches the entry
    // main and make_log.
    const std::string s = common::asciiLower(section);
    const std::string k = common::asciiLower(key);
    return std::any_of(std::begin(kFields), std::end(kFields), [&](const Field& f) {
        return common::asciiLower(f.section) == s && common::asciiLower(f.key) == k;
    });
}

std::vector<std::string> BatchSettingsKeys()
{
    std::vector<std::string> keys;
    // Entries such as "[main] make_log" come in kFields order, sections grouped as they are in the
    // file.
    for (const Field& f : kFields)
        keys.push_back(std::string("[") + f.section + "] " + f.key);
    return keys;
}

} // namespace sifter
