// SPDX-License-Identifier: MIT
#pragma once
// SifterPNG2.ini: every setting of the batch window, as stored. Values are
// kept raw here (an item number a list lacks stays as read); the window
// decides how a control shows it.

#include "common/ini/ini_file.h"
#include "common/result.h"

#include <optional>
#include <string>

namespace sifter {

inline constexpr const char* kSettingsFileName = "SifterPNG2.ini";

struct BatchSettings {
    // [main]
    int SifterPNGPriority = 0;     // SifterPNG_Priority
    int ConsolePriority9x = 0;     // ConsolePriority9x
    int ConsoleWindow = 1;         // ConsoleWindow
    bool OriginalFileRename = false;  // originalfile_rename
    bool MakeNewFolder = false;    // makenewfolder
    bool MakeLog = false;          // make_log
    bool StepGLINT = false;        // main_GLINT
    bool StepVELAARC = false;      // main_VELAARC
    bool StepZOVIR = true;         // main_ZOVIR
    bool StepKordoC = true;        // main_KordoC
    // main_OptiPNG: off at first start. After ZOVIR's own encoder (libdeflate)
    // OptiPNG made the files 0.02 to 0.3 % smaller for 28 to 63 % more time
    // on the benchmark's five kinds of web picture.
    bool StepOptiPNG = false;
    bool StepPNGOut = false;       // main_PNGOut
    bool StepPngrewrite = true;    // main_pngrewrite
    std::string ClipboardFolder;   // Clipboard_File_Folder
    int FilesAtOnce = 0;           // files_at_once: files run side by side; 0 the number of cores
    bool KeepSmaller = true;       // keep_smaller: a PNG never gets a bigger new file
    // min_gain: with keep_smaller, a lossy result beats the best lossless
    // file (the original, or the lossless steps alone on it) only when it is
    // smaller by more than this many percent (0 to 100).
    int MinGain = 5;
    // window_width, window_height: the window's size when it last closed
    // (0: the size its controls ask for). The window keeps it within the
    // screen.
    int WindowWidth = 0;
    int WindowHeight = 0;
    // [glint]
    std::string GlintPath;
    bool GlintSysFolder = true;
    int GlintMethod = 1;
    long double GlintGamma = 2.2L;
    // [vela_arc]
    std::string VelaArcPath;
    bool VelaArcSysFolder = true;
    int VelaArcXYMode = 0;
    long double VelaArcWidth = 100;
    long double VelaArcHeight = 100;
    int VelaArcXYUnit = 0;
    int VelaArcMethod = 7;
    bool VelaArcProtectTransparent = true;
    int VelaArcTransparentPos = 0;
    // [zovir]
    std::string ZovirPath;
    bool ZovirSysFolder = true;
    int ZovirPalNum = 256;
    int ZovirDitherMode = 2;
    int ZovirDitherLV = 8;
    bool ZovirAddPalTrans = false;
    int ZovirTransPos = 0;
    int ZovirBY = 10;
    int ZovirRC = 10;
    int ZovirGM = 10;
    int ZovirOut = 8;
    int ZovirIn = 3;
    bool PaletteOnlyFromFile = false;
    std::string PaletteOnlyFromFilePath;
    std::string ZovirQuality;      // zovir_quality: "MIN-MAX" passed as --quality; empty: none
    // [kordoc]
    std::string KordocPath;
    bool KordocSysFolder = true;
    // [optipng]
    std::string OptipngPath;
    bool OptipngSysFolder = true;
    int OptipngO = 8;
    bool OptipngI = false;
    bool OptipngK = false;
    bool OptipngLog = false;
    std::string OptipngOption;
    // [pngout]
    std::string PngoutPath;
    bool PngoutSysFolder = true;
    std::string PngoutOption = "/y";
    // [pngrewrite]
    std::string PngrewritePath;
    bool PngrewriteSysFolder = true;
    std::string PngrewriteOption;

    friend bool operator==(const BatchSettings&, const BatchSettings&) = default;
};

// Where a tool is looked for when no path is stored: the first folder that
// holds a file of that name among the program's folder, the folders of
// pathVariable (colon-separated) and /usr/bin; the program's folder when
// none does. The result is that folder + "/" + fileName.
std::string DefaultToolPath(const std::string& fileName, const std::string& programDir,
                            const std::string& pathVariable);

// The tool file names of this platform (no ".exe").
inline constexpr const char* kVelaArcFile = "VELA_ARC";
inline constexpr const char* kGlintFile = "GLINT";
inline constexpr const char* kZovirFile = "ZOVIR";
inline constexpr const char* kKordocFile = "KordoC";
inline constexpr const char* kOptipngFile = "optipng";
inline constexpr const char* kPngoutFile = "pngout";
inline constexpr const char* kPngrewriteFile = "pngrewrite";

// The file's defaults: the struct's own, with the tool paths from
// DefaultToolPath and the clipboard folder = programDir without a trailing
// separator; a step whose tool file does not exist at its default path
// starts switched off.
BatchSettings DefaultBatchSettings(const std::string& programDir, const std::string& pathVariable);

// The settings as the window's controls hold them once read: an item number
// a list lacks becomes -1 (no selection), the radio group and the track bars
// are brought into their ranges. A run without the window takes its settings
// through this, so both refuse and clear the same values.
BatchSettings AsTheWindowShowsThem(BatchSettings settings);

inline constexpr const char* kPriorityErrorText =
    "Sifter PNG Thread priority error. Close this programs, and delete SifterPNG2.ini";

// Why RUN refuses to start with these settings (the program's own priority
// has no item), or nothing.
std::optional<std::string> RunRefusal(const BatchSettings& settings);

// The files a run takes side by side for a FilesAtOnce value: the value
// itself from 1 to 64, the number of cores for 0 (and for anything not
// in that range).
unsigned FilesAtOnceFor(int filesAtOnce);

// Reads every key in the order of the file's sections; a missing or
// unreadable key takes its value from defaults. Pass the document of an
// IniFile or MemIniFile opened on the settings file.
BatchSettings ReadBatchSettings(const common::IniDocument& ini, const BatchSettings& defaults);

// Whether section.key is one of the settings file's keys (compared as the
// reader compares them, without regard to case).
bool IsBatchSettingsKey(const std::string& section, const std::string& key);

// Every key of the settings file as "[section] key", in file order.
std::vector<std::string> BatchSettingsKeys();
// Writes every key (defaults included) in the same order into the file at
// iniPath, keeping whatever else the file holds. The file is written once,
// atomically; on an error it is left as it was.
common::Result<void> WriteBatchSettings(const std::string& iniPath, const BatchSettings& settings);

} // namespace sifter
