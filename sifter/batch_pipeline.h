#pragma once
// The batch run: every listed file becomes a new PNG beside it (or in the
// folder for new files), made from a working copy that the enabled console
// tools rewrite one after the other.
//
// Per listed file:
//   - a file that is missing or that no reader can decode is skipped
//     silently, with no log row;
//   - the new file gets its name before anything is written: beside the
//     listed file its base name plus "_S" and the step letters, or in the
//     folder for new files its base name alone; ".png"; made unique, so an
//     existing file is never overwritten;
//   - a ".png" is copied byte for byte, ".bmp", ".gif", ".jpg" and ".jpeg"
//     are decoded by the project's readers, anything else goes to the
//     import plug-ins; decoded pictures are written as PNG;
//   - the work file (t.png, or the first free t_N.png) lies in the new
//     file's folder; the tools run on it, and at the end it is copied over
//     the new file and deleted.
// The listed file itself is only ever read.
//
// The run stops at a missing tool (its message, the work file deleted), on
// a stop request (checked before each file and after each step; the work
// file is left as it is), and on an error inside the loop. Everything that
// shows a message box, reads through the plug-ins or saves the log goes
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
inline constexpr const char* kFinishCaption = "Finish";

// What a run takes from the window when it starts, so that nothing the
// user changes during the run reaches it.
struct BatchSnapshot {
    BatchSettings settings;
    bool addFix16 = false;          // the ZOVIR box that the settings file does not hold
    std::string newFileFolder;      // used when settings.OriginalFileRename is set
    std::vector<std::string> files; // the listed paths, top to bottom
    std::string programDir;         // with a trailing '/'; log.htm and tool search
    std::string pathVariable;       // the PATH value, for tools called by bare name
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

// name without its extension + extension when nothing exists at that path;
// else base + "_" + the first number from 0 up + extension for which nothing
// exists (t.png, t_0.png, t_1.png, ...). Any directory entry counts as
// taken, so a folder of that name is never written over either. A result
// equal to avoid is passed over as if taken.
std::string UniqueFileName(const std::string& name, const std::string& extension,
                           const std::string& avoid = {});

// The new file's name for a listed file, made unique: beside it with "_S"
// and the step letters, or, with newFileFolderMode, in newFileFolder (a '/'
// added when it does not end in one) under the listed file's base name.
std::string NewFileNameFor(const std::string& listedPath, const BatchSettings& settings,
                           bool newFileFolderMode, const std::string& newFileFolder);

// The work file for a new file: t.png in the new file's folder, made unique,
// never the new file's own name.
std::string WorkFileNameFor(const std::string& newFilePath);

// Decodes a ".bmp" (any pixel format, RLE included), ".gif" (first frame)
// or ".jpg"/".jpeg" file (extension compared in lower case) with the
// project's readers into a PNG object with the writer's default settings.
// Other extensions fail with Unsupported.
common::Result<common::TPNGObject> LoadFileAsPng(const std::string& path);

// The icon a job message asks for.
enum class JobMessageIcon { None, Exclamation, Error };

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
    // Progress: after each step and after each finished file.
    virtual void Reported(const BatchStepReport& report) { (void)report; }
};

enum class BatchEnd {
    Finished,       // every listed file was taken (some may have been skipped)
    Stopped,        // a stop request ended the run
    MissingTool,    // a step's tool was not found
    BadSettings,    // settings out of range: nothing was processed
    Error,          // an error inside the file loop ended it
};

// The whole run on a snapshot: the snapshot's refusals and the tools'
// start-up settings first, then the file loop, then the end of run (the
// log's end, save and view question, or "Finished.").
BatchEnd RunBatch(const BatchSnapshot& snapshot, BatchHost& host);

} // namespace sifter
