// SPDX-License-Identifier: MIT
#pragma once
// SifterPNG --run: the batch run without a window, for scripts and for many
// files at once.
//
// SifterPNG --run [OPTIONS] [FILES or FOLDERS...]
//     settings from --ini FILE (default SifterPNG2.ini beside the program; a
//     named FILE must exist), read and checked as the window reads them.
//     The list is built in command-line order from the arguments and the
//     --files-from lists: a folder adds the images inside it and its
//     subfolders (sorted), as a dropped folder does; every other name goes
//     through the window's command-line check (names without an image
//     extension are refused and reported, repeated names dropped).
//
//     --folder DIR         new files into DIR instead of beside the listed files
//     --jobs N             N files side by side (1 to kMaxJobs; default the
//                          settings' files_at_once, 0 there: the cores)
//     --keep-smaller       a listed PNG whose result would be bigger gets its
//     --no-keep-smaller    own bytes as the new file (default: keep_smaller)
//     --files-from FILE    names from FILE, one a line ("-": standard input)
//     -0, --null           the --files-from lists are NUL-separated
//     --log FILE           write the log (log.htm) to FILE; turns the log on.
//                          Without it the settings' make_log decides, and the
//                          log goes to DefaultBatchLogPath
//     --verbose            a line per step, and the tools' own output
//
// Output: one line per listed file in list order as it is done with: on
// standard output "<listed> -> <new> <size> bytes <ratio>% <ms> ms" (and a
// note when the original's bytes were kept), on standard error
// "SifterPNG: <listed>: failed: <reason>". Messages go to standard error;
// questions take their "No" answer. When standard error is a terminal, a
// progress line "[done/total, time left] name: step" is kept on it, erased
// before any other line and at the end.
//
// Exit codes: 0 every listed file got its new file; 1 the run ended early
// (a missing tool, settings out of range, a stop by SIGINT or SIGTERM); 3 the
// run went through its list but some files failed or some names were
// refused; 2 a bad command line.

#include "common/version.h"

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace common {
class SusieLoader;
}

namespace sifter {

// SifterPNG is released with the project and carries its version.
inline constexpr const char* kSifterVersion = PAVONA_VERSION;

inline constexpr int kExitAllMade = 0;
inline constexpr int kExitEndedEarly = 1;
inline constexpr int kExitBadCommandLine = 2;
inline constexpr int kExitSomeFailed = 3;

// The most files --jobs takes side by side.
inline constexpr unsigned kMaxJobs = 1024;

struct ConsoleRunEnvironment {
    std::string programDir;     // with a trailing '/'
    std::string iniPath;        // the settings file without --ini; empty: beside the program
    // The user has no folder for settings (no home): the defaults are used
    // and nothing is saved, whatever iniPath says.
    bool noSettingsFolder = false;
    std::string pathVariable;   // the PATH value
    std::string xdgDataHome;    // the XDG_DATA_HOME value (empty when unset)
    std::string home;           // the HOME value (empty when unset)
    const common::SusieLoader* plugIns = nullptr;
    const std::atomic<bool>* stop = nullptr;  // set by the signal handlers
    std::istream* in = nullptr;   // standard input, for --files-from -
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    bool terminal = false;        // err is a terminal: show the progress line
    unsigned columns = 80;        // the terminal's width, for the progress line
};

// The usage text of both forms of the program.
std::string UsageText();

// Runs the batch on the arguments after "--run"; returns the exit code.
int RunFromConsole(const std::vector<std::string>& args, const ConsoleRunEnvironment& env);

// The names in a --files-from list: one a line (a trailing '\r' dropped), or
// with nulSeparated split at NUL bytes only; empty names skipped.
std::vector<std::string> SplitNameList(const std::string& text, bool nulSeparated);

} // namespace sifter
