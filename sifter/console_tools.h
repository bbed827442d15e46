// SPDX-License-Identifier: MIT
#pragma once
// The outside console programs of a batch run: the settings record of each
// tool, its command line, how it is started and waited for, and the message
// for a tool that is missing.
//
// Command lines are kept in the Windows form (tool name in double quotes,
// arguments separated by blanks, paths in double quotes with any double
// quote inside doubled), because that is what the log shows and what the
// settings' option texts are typed against. RunTool splits such a line into
// arguments by the Windows rules and starts the program with posix_spawn,
// never through a shell.

#include "common/platform/process.h"
#include "common/result.h"
#include "sifter/batch_settings.h"

#include <functional>
#include <optional>

#include <string>
#include <vector>

namespace sifter {

// --- The seven tool records ------------------------------------------------
// Defaults are those of a fresh settings file; "item" is a list item counted
// from 0.

// Resize.
struct TVELA_ARC_Option {
    std::string ToolPath;          // full path of the tool
    bool CallByBareName = true;    // start it by its file name only (program search)
    int SizeMode = 0;              // 0..4, see BuildCommandLine
    long double Width = 100;
    long double Height = 100;
    int Unit = 0;                  // 0 pixels, 1 percent, 2 permil
    int Method = 7;                // 0..9
    bool ProtectTransparent = true;
    int TransparentPos = -1;       // -1 not designated, 0 left-top, 1 left-bottom, 2 right-top, 3 right-bottom
};

// Gray scale.
struct TGLINT_Option {
    std::string ToolPath;
    bool CallByBareName = true;
    int Method = 1;                // 0..7
    long double Gamma = 2.2L;
};

// Quantize (ZOVIR).
struct TMOSKC_Option {
    std::string ToolPath;
    bool CallByBareName = true;
    int ColourCount = 256;         // number of colours (rounded)
    bool AddFix16 = false;         // add the fixed 16 colours
    int DitherMode = 2;            // item 0..4
    int DitherLevel = 8;           // item 0..10
    int TransparentCorner = 0;     // 0 none, 1 left-top, 2 left-bottom, 3 right-top, 4 right-bottom
    int BY = 10;                   // 0..20
    int RC = 10;
    int GM = 10;
    int OutputAccuracy = 8;        // item 0 "Web" .. 8 "888"
    int InputAccuracy = 3;         // item 0 "5 bits" .. 3 "8 bits"
    std::string PaletteFile;       // empty: no palette file
    std::string Quality;           // "MIN-MAX" for --quality; empty: none
};

// Chunk restructure.
struct TKordoC_Option {
    std::string ToolPath;
    bool CallByBareName = true;
};

struct TOptiPNG_Option {
    std::string ToolPath;
    bool CallByBareName = true;
    int Level = 8;                 // 0..7 a level, 8 "nothing" (no -o option)
    bool Interlace = false;
    bool ToolLog = false;
    bool ToolBackup = false;
    std::string OtherOptions;      // as typed
};

struct TPNGOUT_Option {
    std::string ToolPath;
    bool CallByBareName = true;
    std::string Options = "/y";    // as typed
};

struct TPNGREWRITE_Option {
    std::string ToolPath;
    bool CallByBareName = true;
    std::string Options;           // as typed
};

// The steps of a run that call a tool.
enum class BatchStep { Resize, GrayScale, Quantize, Pngrewrite, OptiPNG, PNGOut, KordoC };

// All seven records of a run.
struct ToolRecords {
    TVELA_ARC_Option VelaArc;
    TGLINT_Option Glint;
    TMOSKC_Option Zovir;
    TKordoC_Option KordoC;
    TOptiPNG_Option OptiPNG;
    TPNGOUT_Option PNGOut;
    TPNGREWRITE_Option Pngrewrite;
};

// The records from the stored settings: "call by bare name" from the
// *SysFolder keys; the VELA_ARC transparent position is the stored item
// minus 1; the ZOVIR transparent corner is 0 when ZovirAddPalTrans is off,
// else ZovirTransPos + 1; the ZOVIR palette file is the stored path only when
// PaletteOnlyFromFile is set. addFix16 is not stored in the settings file and
// is passed by the caller (the window's check box).
ToolRecords RecordsFrom(const BatchSettings& settings, bool addFix16);

// The tool file name of a step on this platform ("optipng", "VELA_ARC", ...).
const char* ToolFileName(BatchStep step);

// The full tool path of the step's record.
const std::string& ToolPathOf(BatchStep step, const ToolRecords& records);

// --- Command lines -------------------------------------------------------------

// path between double quotes, with every double quote inside doubled and
// the backslashes before a double quote doubled too, so SplitCommandLine
// gives back exactly path.
std::string QuotePath(const std::string& path);

// A real number in its shortest decimal form with '.' ("100", "2.2", "2.25"),
// at most 15 significant digits, whatever the process locale.
std::string FormatReal(long double value);

// The command line of the step's tool for workFile, from the step's record.
// It starts with the tool in double quotes: the full path, or the file name
// part of it when the record says "call by bare name". Then, each after one
// blank:
//   Resize     "work" W WU H HU method protect(1/0) transparentPos "work"
//              by size mode: 0 W U H U; 1 W U 0 U; 2 W U 100 1; 3 0 U H U;
//              4 100 1 H U. Another size mode fails with
//              "VELA_ARC width height mode error".
//   GrayScale  "work" method gamma "work"
//   Quantize   "work" "work" -P -W -D -L -Y -C -G -O -I(item+5) -A -R1 -B1
//              and, for a palette file, "-F<path>" (quotes doubled inside).
//   Pngrewrite "work" "work" [options]
//   OptiPNG    [-o<level>] -i<0|1> [-k] [-log] [other options] "work"
//   PNGOut     "work" "work" [options]
//   KordoC     "work" "work"
common::Result<std::string> BuildCommandLine(BatchStep step, const ToolRecords& records,
                                             const std::string& workFile);

// Splits a command line into arguments by the Windows rules:
// - the program name (first argument) runs to the next blank or tab, or,
//   when it starts with a double quote, to the next double quote (no escapes);
// - the other arguments are separated by blanks and tabs; double quotes group
//   and are removed; inside quotes "" is a literal quote;
// - backslashes are literal except before a double quote: 2n backslashes and
//   a quote give n backslashes and the quote counts as above, 2n+1 give n
//   backslashes and a literal quote.
// An empty line gives no arguments.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Where a program is: a name containing '/' is taken as is; a bare name is
// looked for in programDir, then in the folders of pathVariable
// (colon-separated, empty entries skipped). Only an executable regular file
// counts. Returns the path, or empty when not found.
std::string ResolveProgram(const std::string& name, const std::string& programDir,
                           const std::string& pathVariable);

// --- Starting tools ------------------------------------------------------------

// How a tool's console window would be shown. Console processes have no
// window of their own here; the mode is kept because the run checks it.
enum class ShowWindowMode { Hidden, MinimizedNoActivate, Minimized, Normal };

// Shared by every tool of a run.
struct ToolStart {
    ShowWindowMode showMode = ShowWindowMode::MinimizedNoActivate;
    bool idle = true;  // true: the tool runs at nice 19; false: normal priority
    bool output = false;  // the tool's standard output reaches ours; else it is discarded
};

// The run's start-up settings from the console window item (0 Hide,
// 1 Minimum and not Active, 2 Minimum and Active, 3 Normal and Active) and the
// console priority item (0 Idle, 1 Normal). Other items fail with
// "Start up info error. Close this programs, and delete SifterPNG2.ini" or
// "Console Priority error. Close this programs, and delete SifterPNG2.ini"
// (the window item is checked first).
common::Result<ToolStart> PrepareToolStart(int consoleWindowItem, int consolePriorityItem);

// True when a regular file exists at the full tool path of the step's
// record; checked even when the tool is called by its bare name.
bool ToolExists(BatchStep step, const ToolRecords& records);

// Starts the command line's program and waits until it has ended, with no
// time limit; a stop request does not interrupt the wait. The line is split
// with SplitCommandLine and its first argument found with ResolveProgram;
// the program gets the split arguments (argv[0] as written), this process's
// environment and current folder, no shell. With start.idle the tool runs
// at nice 19. The tool's standard error is kept (the outcome's errorTail),
// not shown; its standard output is discarded unless start.output. A
// program that cannot be found gives an outcome that was not started, with
// ENOENT. Blocks the calling thread; several threads may run tools at once.
// With stopRequested, the tool runs in a process group of its own that gets
// SIGTERM once a stop is asked for, and SIGKILL two seconds later.
common::ProcessOutcome RunTool(const std::string& commandLine, const ToolStart& start,
                               const std::string& programDir, const std::string& pathVariable,
                               std::function<bool()> stopRequested = {});

// PNGOut's exit status for "the file could not be made smaller": the file is
// left as it was, which is not a failure of the step.
inline constexpr int kPngoutNotSmaller = 2;

// ZOVIR's exit status for "even the most colours stay below the minimum
// quality": it wrote nothing.
inline constexpr int kZovirQualityTooLow = 99;

// True when the run is ZOVIR's refusal for a quality below the minimum.
inline bool QualityBelowMinimum(const common::ProcessOutcome& outcome)
{
    return outcome.started && outcome.exited && outcome.exitCode == kZovirQualityTooLow;
}

// Why a step's tool run failed its file: it could not start, ended by a
// signal, or exited with a status other than 0 (and other than PNGOut's
// kPngoutNotSmaller). The reason names the tool, the status and the last
// line of its error output. Nothing when the run counts as done.
std::optional<std::string> ToolRunFailure(BatchStep step, const common::ProcessOutcome& outcome);

// --- Messages --------------------------------------------------------------------

struct ToolMessage {
    std::string caption;  // "optipng not found"
    std::string text;     // "optipng is not found, and processing stops."
};

// The message for a step whose tool is missing (shown with an exclamation
// icon and an OK button); checkedPath, when given, is named as the place
// that was looked at.
ToolMessage MissingToolMessage(BatchStep step, const std::string& checkedPath = {});

} // namespace sifter
