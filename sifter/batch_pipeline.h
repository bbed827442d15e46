// SPDX-License-Identifier: MIT
#pragma once
// The batch run: every listed file becomes a new PNG beside it (or in the
// folder for new files), made from a working copy that the enabled console
// tools rewrite one after the other.
//
// Per listed file:
//   - it must be readable and decode (".png" by the PNG reader, ".bmp",
//     ".gif", ".jpg" and ".jpeg" by the project's readers, anything else by
//     the import plug-ins); otherwise the file fails and nothing is written;
//   - the work file is a new hidden file with a unique name
//     (.pv-<process id>-XXXXXX.png) in the new file's folder; the tools run
//     on it one after the other; a tool that cannot start, ends by a signal
//     or exits with a failure status, and a work file that no longer decodes
//     as PNG, fail the file;
//   - at the end the work file is published (PublishNewFile): beside the
//     listed file under its base name plus "_S" and the step letters, or in
//     the folder for new files under its base name alone; ".png"; the first
//     free name of name, name_0, name_1, ... so an existing file is never
//     overwritten, two runs never take the same name, and a name appears
//     only with its whole content.
// A file that fails or is stopped leaves no work file behind; one killed
// outright leaves at most its hidden work file, which the next run in that
// folder removes; it is reported with its reason (BatchHost::FileFailed,
// a log row) and the run goes on with the next file. The listed file itself
// is only ever read.
//
// The run ends early at a missing tool (its message, naming the path that was
// looked at), on a stop request (checked before each file and after each
// step; the log so far is still written), and on settings errors. Everything
// that shows a message box, reads through the plug-ins or saves the log goes
// through BatchHost, so the window can carry it to its own thread and a
// console run or a test can answer it directly. No Qt here.

#include "common/image/png_object.h"
#include "common/prompts/prompts.h"
#include "common/result.h"
#include "sifter/batch_log.h"
#include "sifter/batch_settings.h"
#include "sifter/console_tools.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sifter {

// Refusal of the snapshot: the OptiPNG backup flag can only come from a
// hand-edited settings file (its box is disabled).
inline constexpr const char* kBadSettingsText = "Bad Sifter2.ini error. Delete Sifter2.ini.";
inline constexpr const char* kFinishedText = "Finished.";
inline constexpr const char* kStoppedText = "Stopped.";
inline constexpr const char* kStoppedLogViewText = "View the log of the run so far?";
inline constexpr const char* kFinishCaption = "Finish";

// What a run takes from the window when it starts, so that nothing the
// user changes during the run reaches it.
struct BatchSnapshot {
    BatchSettings settings;
    bool addFix16 = false;          // the ZOVIR box that the settings file does not hold
    std::string newFileFolder;      // used when settings.OriginalFileRename is set
    std::vector<std::string> files; // the listed paths, top to bottom
    std::string programDir;         // with a trailing '/'; tool search
    std::string pathVariable;       // the PATH value, for tools called by bare name
    unsigned jobs = 1;              // files worked on side by side (at least 1)
    bool keepSmaller = false;       // a listed PNG's bytes replace a bigger result
    std::string logPath;            // where log.htm goes; empty: beside the program (BatchLogPath)
    bool noLogFolder = false;       // the user has no folder for the log: it is not written
    bool toolOutput = false;        // tools' standard output reaches ours (else discarded)
    // The new name's suffix instead of "_S" and the step letters (beside the
    // listed file) or nothing (in the folder for new files); empty: those.
    std::string suffix;
    // Per listed file (empty, or as many as files): the folder below
    // newFileFolder its new file goes to, so that a listed tree is mirrored.
    std::vector<std::string> subfolders;
    // A listed PNG is replaced by its result when that is smaller (other
    // files get their new file as usual).
    bool inPlace = false;
    // --min-gain: overrides the settings' min_gain when set (0 to 100).
    int minGain = -1;
    // --keep-metadata: a listed PNG's text, time, colour-space and
    // physical-size chunks go into its new file (the tools drop them).
    bool keepMetadata = false;
};

// The letters of the enabled steps, in step order: V (resize), P (gray
// scale), M (quantize), R (pngrewrite), O (OptiPNG), U (PNGOut), C (KordoC).
std::string StepLetters(const BatchSettings& settings);

// The enabled steps in step order.
std::vector<BatchStep> EnabledSteps(const BatchSettings& settings);

// The log's columns for the enabled steps.
BatchLogSteps LogStepsOf(const BatchSettings& settings);

// The name a step goes by in progress lines: "VELA_ARC", "GLINT", "ZOVIR",
// "pngrewrite", "OptiPNG", "PNGOUT", "KordoC" (the log's column titles).
const char* StepTitle(BatchStep step);

// path without the extension of its file name (the part from the last '.'
// of the name on; a name without '.' keeps everything).
std::string WithoutExtension(const std::string& path);

// ".png" for "a/b.PNG": what WithoutExtension leaves off; empty when none.
std::string ExtensionOf(const std::string& path);

// The new file's name for a listed file before it is made unique: beside it
// with "_S" and the step letters, or, with newFileFolderMode, in
// newFileFolder (a '/' added when it does not end in one) under the listed
// file's base name; ".png" at the end.
std::string NewFileBaseNameFor(const std::string& listedPath, const BatchSettings& settings,
                               bool newFileFolderMode, const std::string& newFileFolder);

// The same with a suffix of its own (when not empty) and, in folder mode, a
// subfolder below newFileFolder.
std::string NewFileNameFor(const std::string& listedPath, const BatchSettings& settings, bool newFileFolderMode,
                           const std::string& newFileFolder, const std::string& suffix,
                           const std::string& subfolder);

// Whether path's file name is one a run with this suffix ("_S" and the step
// letters) makes beside a listed file: NAME + suffix + ".png", or with
// "_N" (N digits) before ".png"; the extension in any case.
bool IsMadeFileName(const std::string& path, const std::string& madeSuffix);

// result with the metadata chunks of original (tEXt, zTXt, iTXt, tIME,
// eXIf, pHYs, gAMA, cHRM, sRGB, iCCP) of the types result has none of,
// copied as they are (every one of a type) right after its IHDR; result unchanged when either is not a sound chunk
// sequence.
std::vector<std::uint8_t> WithMetadataOf(const std::vector<std::uint8_t>& result,
                                         const std::vector<std::uint8_t>& original);

// --in-place with --skip-existing: the files a run has finished in place
// are noted in ".pavona-done" in their folder, one line each: size,
// modification time in nanoseconds, file name. A file whose size and time
// still match its line is done.
inline constexpr const char* kInPlaceManifest = ".pavona-done";
bool IsDoneInPlace(const std::string& path);
void MarkDoneInPlace(const std::string& path);

// Publishes the finished work file under the first free name of name,
// name_0, name_1, ... (the extension kept at the end): a hard link made
// exclusively, then the work name removed, so the name appears only with
// its whole content and concurrent callers never get the same name; any
// directory entry counts as taken. Where the file system has no hard
// links, the name is created empty and exclusively and the work file
// renamed over it. Returns the name taken.
common::Result<std::string> PublishNewFile(const std::string& work, const std::string& name);

// Creates the work file for a new file: a new hidden file with a unique
// name (.pv-<process id>-XXXXXX.png) in the new file's folder, which folder
// listings pass over and a later run removes once this process is gone.
common::Result<std::string> CreateWorkFile(const std::string& newFilePath);

// Decodes a ".bmp" (any pixel format, RLE included), ".gif" (first frame)
// or ".jpg"/".jpeg" file (extension compared in lower case) with the
// project's readers into a PNG object with the writer's default settings.
// Other extensions fail with Unsupported.
// frames, when given, gets the number of frames of a GIF (1 for the others).
common::Result<common::TPNGObject> LoadFileAsPng(const std::string& path, int* frames = nullptr);

// The icon a job message asks for.
enum class JobMessageIcon { None, Exclamation, Error };

// A listed file that did not get its new file, and why.
struct BatchFailure {
    std::string listedPath;
    std::string reason;
};

// A file whose steps begin, or one of its steps that begins, for progress:
// reported in the order things start (not list order) from the run's
// thread.
struct BatchStepStart {
    std::size_t index = 0;        // in the snapshot's list
    std::string listedPath;
    std::string stepTitle;        // StepTitle; "" when the file's work begins
};

// A listed file that is done with, reported in list order whatever order
// files finish in.
struct BatchFileReport {
    std::size_t index = 0;            // in the snapshot's list
    std::string listedPath;
    bool made = false;                // false: failed, reason says why
    std::string reason;
    std::string newFilePath;          // when made
    std::uint64_t originalSize = 0;   // the listed file's size
    std::uint64_t newSize = 0;        // the new file's size
    std::uint64_t milliseconds = 0;   // the file's steps from start to end
    bool keptOriginal = false;        // the result was bigger: the listed PNG's bytes were kept
    std::uint64_t resultSize = 0;     // with keptOriginal: the size the steps made
    bool qualityMissed = false;       // ZOVIR stayed below the minimum quality: the listed PNG's bytes were kept
    bool losslessKept = false;        // the lossless steps alone on the listed PNG beat the lossy result
    int frames = 1;                   // frames of the listed file: more than 1, an animation of which only the first was made
};

// Where a finished step or file is reported, for progress output.
struct BatchStepReport {
    std::string listedPath;
    std::string stepTitle;        // StepTitle, or "result" for the whole file
    std::uint64_t size = 0;       // the work file's size after it (0 when gone)
    std::uint64_t milliseconds = 0;
    std::string newFilePath;      // set with "result" only
};

// What the pipeline needs from whoever runs it. The window's job carries
// the message boxes, the plug-in loads and the log save to the window's
// thread and waits for them.
class BatchHost {
public:
    virtual ~BatchHost() = default;

    // True once a stop has been asked for (polled before each file and
    // after each step).
    virtual bool StopRequested() = 0;
    // True once the tools at work must be ended rather than waited for; by
    // default with every stop request. Safe from any thread.
    virtual bool EndToolsRequested() { return StopRequested(); }
    // Returns once new files may start: blocks while they are held (a stop
    // question is open) unless a stop is asked for. Called before each new
    // file, from any of the run's threads.
    virtual void WaitWhileHeld() {}
    // A message box; returns when it is closed.
    virtual common::PromptAnswer ShowJobMessage(const std::string& text, const std::string& caption,
                                                common::PromptButtons buttons, JobMessageIcon icon) = 0;
    // Reads a file through the import plug-ins into png; false when none
    // can (errors never leave this call).
    virtual bool LoadWithPlugin(common::TPNGObject& png, const std::string& path) = 0;
    // Writes the log to path.
    virtual common::Result<void> SaveLog(const TBatchLog& log, const std::string& path) { return log.SaveLog(path); }
    // Hands the saved log to the desktop's viewer.
    virtual void ViewLog(const std::string& path) { (void)path; }
    // The log of a run that was not stopped is saved at path: offers to
    // view it (LogViewText, Yes and No) and views it on Yes.
    virtual void LogReady(const std::string& path);
    // The log of a stopped run is saved at path: the end box (endText)
    // also offers to view it (Yes and No), and views it on Yes.
    virtual void StoppedLogReady(const std::string& endText, const std::string& path);
    // Progress: after each step and after each finished file, in list order.
    virtual void Reported(const BatchStepReport& report) { (void)report; }
    // A listed file failed (the run goes on with the next one).
    virtual void FileFailed(const BatchFailure& failure) { (void)failure; }
    // A file or step begins (for "file i of N" and the current step).
    virtual void StepStarted(const BatchStepStart& start) { (void)start; }
    // A file is done with, made or failed, in list order; after its
    // Reported and FileFailed calls.
    virtual void FileDone(const BatchFileReport& report) { (void)report; }
};

enum class BatchEnd {
    Finished,       // every listed file was taken (some may have failed)
    Stopped,        // a stop request ended the run
    MissingTool,    // a step's tool was not found
    BadSettings,    // settings out of range: nothing was processed
    Error,          // an error that concerns every file ended it
};

struct BatchResult {
    BatchEnd end = BatchEnd::Finished;
    std::size_t made = 0;                // listed files that got their new file
    std::vector<BatchFailure> failures;  // in list order
    std::size_t cutShort = 0;            // files a stop ended part way
    bool logFailed = false;              // the log was asked for and could not be written
};

// The text of the end-of-run message: "Finished." and, when files failed,
// how many and each file's name with its reason.
std::string FinishedText(const std::vector<BatchFailure>& failures);

// The end box of a stopped run: "Stopped.", how many of the files listed
// were done, failed, cut short and not started, then the failures as
// FinishedText names them.
std::string StoppedText(const BatchResult& result, std::size_t listed);

// The whole run on a snapshot: the snapshot's refusals and the tools'
// start-up settings first, then the file loop, then the end of run (the
// log's end and save, the failures, the view question or "Finished.").
//
// With snapshot.jobs above 1 that many files are worked on side by side,
// each file's steps still in order, on threads of the run's own. Every
// BatchHost call except StopRequested and LoadWithPlugin is made from the
// thread that called RunBatch, and the log rows, Reported, FileFailed and
// FileDone come in list order. StopRequested must be safe to call from
// any thread; LoadWithPlugin is never called by two threads at once.
BatchResult RunBatch(const BatchSnapshot& snapshot, BatchHost& host);

// The text of the question after a saved log: kBatchLogViewText with the
// log's path under it.
std::string LogViewText(const std::string& logPath);

} // namespace sifter
