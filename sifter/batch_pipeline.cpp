// SPDX-License-Identifier: MIT
#include "sifter/batch_pipeline.h"

#include "common/image/bmp_codec.h"
#include "common/image/gif_reader.h"
#include "common/image/jpeg_reader.h"
#include "common/image/png_conversions.h"
#include "common/image/png_compact.h"
#include "common/image/quality_target.h"
#include "common/image/rgba_image.h"
#include "common/platform/file_names.h"
#include "common/platform/files.h"
#include "common/text/text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <fstream>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sifter {

namespace {

// enabled points to a bool member of BatchSettings and is read as settings.*enabled. This one
// table then drives StepLetters, EnabledSteps and StepTitle.
struct StepInfo {
    BatchStep step;
    char letter;
    const char* title;
    bool BatchSettings::*enabled;
};

// Step order, letters and log titles in one place.
constexpr StepInfo kSteps[] = {
    {BatchStep::Resize, 'V', "VELA_ARC", &BatchSettings::StepVELAARC},
    {BatchStep::GrayScale, 'P', "GLINT", &BatchSettings::StepGLINT},
    {BatchStep::Quantize, 'M', "ZOVIR", &BatchSettings::StepZOVIR},
    {BatchStep::Pngrewrite, 'R', "pngrewrite", &BatchSettings::StepPngrewrite},
    {BatchStep::OptiPNG, 'O', "OptiPNG", &BatchSettings::StepOptiPNG},
    {BatchStep::PNGOut, 'U', "PNGOUT", &BatchSettings::StepPNGOut},
    {BatchStep::KordoC, 'C', "KordoC", &BatchSettings::StepKordoC},
};



// A file that is missing at that moment counts as 0 bytes in the reports.
std::uint64_t sizeOrZero(const std::optional<std::uint64_t>& size) { return size.value_or(0); }

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock while a tool runs do not distort the time.
// duration_cast rounds the milliseconds down.
std::uint64_t millisecondsSince(Clock::time_point start)
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// localtime_r fills a tm owned by the caller, so the start stamp does not go through
// std::localtime's shared static buffer.
std::tm localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Why the file loop ended before its last file.
enum class LoopEnd { Done, Stopped, MissingTool, Error };

// How one file went.
enum class FileEnd { Made, Failed, Stopped, MissingTool, Error };

// True when bytes hold a PNG that decodes.
bool decodesAsPng(const std::vector<std::uint8_t>& bytes)
{
    common::TPNGObject png;
    return png.loadFromBytes(bytes).ok();
}

// The new file's reservation and the work file of one listed file; both are
// removed unless the file is done.
// The work file of a listed file, removed unless it was published.
class FilePair {
public:
    // Removes the work file on every exit path, exceptions included, unless m_done was set after
    // publishing. m_newFile is never removed here.
    ~FilePair()
    {
        if (!m_done && !m_work.empty())
            common::removeFileQuietly(m_work);
    }
    std::string m_newFile;
    std::string m_work;
    bool m_done = false;
};

// All that one listed file gives the run, gathered while it is worked on
// and handed to the host in list order.
struct FileOutcome {
    // Starts as Failed, so an outcome that was never filled in does not count as made.
    FileEnd end = FileEnd::Failed;
    // Empty when the run keeps no log. Otherwise Work sets it to a RowLog of the run's log.
    std::optional<TBatchLog> rows;          // its log row, with the run's columns
    std::vector<BatchStepReport> reports;   // Reported, in order
    std::optional<BatchFailure> failure;
    BatchFileReport file;
    std::optional<ToolMessage> missingTool;
    std::string error;                      // with FileEnd::Error
    // Set under m_mutex by the worker once Work has returned. FileLoop commits only entries that
    // are ready, and in index order.
    bool ready = false;
};

// Keeps references to the snapshot, host and tool records, so these must outlive it; RunBatch
// holds them on its stack while Execute runs.
class Run {
public:
    Run(const BatchSnapshot& snapshot, BatchHost& host, const ToolRecords& records, const ToolStart& start)
        : m_snapshot(snapshot), m_settings(snapshot.settings), m_host(host), m_records(records), m_start(start),
          m_steps(EnabledSteps(snapshot.settings))
    {
    }

    // An exception escaping FileLoop becomes an Error end after one message. EndOfRun runs in
    // every case, so the log is still written. A Done loop that sees a stop request afterwards
    // still reports Stopped.
    BatchResult Execute()
    {
        m_started = Clock::now();
        if (m_settings.MakeLog) {
            // The log's times come from the steady clock at millisecond
            // resolution; no system timer to raise here.
            m_log.emplace();
            m_log->Head(localNow(), LogStepsOf(m_settings));
        }
        LoopEnd end = LoopEnd::Done;
        try {
            end = FileLoop();
        } catch (const std::exception& e) {
            ShowError(e.what());
            end = LoopEnd::Error;
        }
        EndOfRun();
        switch (end) {
        case LoopEnd::Done: m_result.end = m_host.StopRequested() ? BatchEnd::Stopped : BatchEnd::Finished; break;
        case LoopEnd::Stopped: m_result.end = BatchEnd::Stopped; break;
        case LoopEnd::MissingTool: m_result.end = BatchEnd::MissingTool; break;
        case LoopEnd::Error: m_result.end = BatchEnd::Error; break;
        }
        return m_result;
    }

private:
    // Files are taken in list order by up to `jobs` workers; this thread
    // hands their outcomes to the host in list order as they complete. Once
    // a file ends the run (a stop, a missing tool, an error) no new file is
    // taken; files already under way finish and are still reported, so
    // nothing made is left unreported.
    LoopEnd FileLoop()
    {
        const std::size_t count = m_snapshot.files.size();
        m_outcomes.assign(count, FileOutcome{});
        // jobs 0 is taken as 1, and there are never more workers than files. For example, jobs 8
        // with 3 files gives 3 workers. An empty list gives 0, which takes the inline path and
        // runs no iterations.
        const std::size_t workers = std::min<std::size_t>(std::max(1u, m_snapshot.jobs), count);
        LoopEnd end = LoopEnd::Done;
        // With one worker the files run on this thread, each committed right after its work. The
        // loop ends at the first file whose end is not Done.
        if (workers <= 1) {
            m_inline = true;
            for (std::size_t i = 0; i < count && end == LoopEnd::Done; ++i) {
                m_host.WaitWhileHeld();
                if (m_host.StopRequested())
                    return LoopEnd::Stopped;
                Work(i);
                end = Commit(i);
            }
            return end;
        }

        std::vector<std::thread> threads;
        threads.reserve(workers);
        m_running = workers;  // before any starts, so none counts as ended yet
        for (std::size_t w = 0; w < workers; ++w)
            threads.emplace_back([this] { WorkerLoop(); });
        std::size_t next = 0;
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Wakes when there are step starts to forward, when the next file in list order is
            // ready, or when every worker has exited.
            m_changed.wait(lock, [&] {
                return !m_starts.empty() || (next < count && m_outcomes[next].ready) || m_running == 0;
            });
            // The queued starts and the ready indices are taken under the lock, and the host is
            // then called with the lock released, so workers can keep posting while the host
            // works.
            std::vector<BatchStepStart> starts;
            starts.swap(m_starts);
            std::vector<std::size_t> ready;
            while (next < count && m_outcomes[next].ready)
                ready.push_back(next++);
            const bool allEnded = m_running == 0;
            lock.unlock();
            for (const BatchStepStart& start : starts)
                m_host.StepStarted(start);
            for (const std::size_t i : ready) {
                const LoopEnd fileEnd = Commit(i);
                // Only the first end that is not Done is kept. m_abort then stops workers from
                // taking new files, while files already in Work run to their end.
                if (end == LoopEnd::Done && fileEnd != LoopEnd::Done) {
                    end = fileEnd;
                    m_abort = true;
                }
            }
            lock.lock();
            // Leaves only when all workers have ended and nothing is queued. Checking again under
            // the lock catches anything posted while it was released.
            if (allEnded && m_starts.empty() && !(next < count && m_outcomes[next].ready))
                break;
        }
        lock.unlock();
        // Every worker has already decremented m_running before the loop breaks, so these joins
        // wait only for the threads to return.
        for (std::thread& thread : threads)
            thread.join();
        // Files past a gap (one never taken) that were made are reported too.
        for (; next < count; ++next)
            if (m_outcomes[next].ready)
                Commit(next);
        // A worker that saw a stop before taking a file sets m_stopSeen. If no file ended the run
        // for another reason, the loop then reports Stopped.
        if (end == LoopEnd::Done && m_stopSeen)
            end = LoopEnd::Stopped;
        return end;
    }

    // fetch_add hands each index to exactly one worker, and an index past the end ends the worker.
    // Every exit path, including the abort and the stop, goes through the m_running decrement and
    // its notify, which FileLoop's wait depends on.
    void WorkerLoop()
    {
        for (;;) {
            if (m_abort)
                break;
            m_host.WaitWhileHeld();
            if (m_host.StopRequested()) {
                m_stopSeen = true;
                break;
            }
            // Taken only after the hold and stop checks, so an index is never claimed by a worker
            // that is about to leave.
            const std::size_t i = m_next.fetch_add(1);
            if (i >= m_outcomes.size())
                break;
            Work(i);
            std::lock_guard lock(m_mutex);
            // Set under the same mutex that the wait predicate in FileLoop reads, so the wake-up
            // cannot be missed.
            m_outcomes[i].ready = true;
            m_changed.notify_one();
        }
        std::lock_guard lock(m_mutex);
        --m_running;
        m_changed.notify_one();
    }

    // With one worker the host hears of the step at once. Otherwise the start is queued, so
    // StepStarted is always called on the thread running FileLoop.
    void Started(std::size_t index, const std::string& listed, const std::string& step)
    {
        if (m_inline) {
            m_host.StepStarted({index, listed, step});
            return;
        }
        std::lock_guard lock(m_mutex);
        m_starts.push_back({index, listed, step});
        m_changed.notify_one();
    }

    // One file, on whichever thread takes it; nothing here touches the host
    // but StopRequested, LoadWithPlugin (one at a time) and Started.
    void Work(std::size_t index)
    {
        // Each worker writes only its own entry. The vector was sized before any thread started,
        // so this reference stays valid.
        FileOutcome& out = m_outcomes[index];
        const std::string& listed = m_snapshot.files[index];
        if (m_log)
            out.rows = m_log->RowLog();
        out.file.index = index;
        out.file.listedPath = listed;
        // A file that is missing now records an original size of 0.
        out.file.originalSize = sizeOrZero(BatchLogFileSize(listed));
        try {
            // bad_alloc comes first because it derives from std::exception and would otherwise be
            // caught by the general handler, which ends the whole run.
            out.end = OneFile(index, listed, out);
        } catch (const std::bad_alloc&) {
            // Too large for the memory at hand: this file fails, named, and
            // the run goes on (its work file went with the unwinding).
            out.end = Fail(out, listed, "out of memory");
        } catch (const std::exception& e) {
            // A reader or writer that throws (out of memory, a size the
            // buffer refuses) ends the run like any other error.
            out.error = e.what();
            out.end = FileEnd::Error;
        }
        // The failure's reason is copied into the file report here, after OneFile, so that Fail
        // itself needs no access to out.file.
        if (out.end == FileEnd::Made) {
            out.file.made = true;
        } else if (out.failure) {
            out.file.reason = out.failure->reason;
        }
    }

    // Hands a file's outcome to the log and the host; says whether the run
    // goes on.
    LoopEnd Commit(std::size_t index)
    {
        // Hands things on in a fixed order: the log rows, then the step reports, then the failure,
        // then the file's end. FileLoop calls this in list order, so the host sees files in that
        // order.
        FileOutcome& out = m_outcomes[index];
        if (m_log && out.rows)
            m_log->AppendRows(*out.rows);
        for (const BatchStepReport& report : out.reports)
            m_host.Reported(report);
        if (out.failure) {
            m_host.FileFailed(*out.failure);
            m_result.failures.push_back(*out.failure);
        }
        switch (out.end) {
        case FileEnd::Made:
            ++m_result.made;
            m_host.FileDone(out.file);
            return LoopEnd::Done;
        case FileEnd::Failed: m_host.FileDone(out.file); return LoopEnd::Done;
        // A file cut short counts only in cutShort; the host gets no FileDone for it.
        case FileEnd::Stopped: ++m_result.cutShort; return LoopEnd::Stopped;
        case FileEnd::MissingTool:
            // The missing-tool box and the error box are each shown at most once per run, even
            // when several workers hit the same cause before the abort takes effect.
            if (!m_toolMessageShown && out.missingTool) {
                m_toolMessageShown = true;
                m_host.ShowJobMessage(out.missingTool->text, out.missingTool->caption, common::PromptButtons::Ok,
                                      JobMessageIcon::Exclamation);
            }
            return LoopEnd::MissingTool;
        case FileEnd::Error:
            if (!m_errorShown) {
                m_errorShown = true;
                ShowError(out.error);
            }
            return LoopEnd::Error;
        }
        return LoopEnd::Done;
    }

    // One file at a time, steps are reported as they end (a stop asked for
    // on a report is seen after that step); side by side, with the file.
    void Report(FileOutcome& out, const BatchStepReport& report)
    {
        // Reports from workers wait in the outcome until Commit, so the host never gets them out
        // of list order.
        if (m_inline)
            m_host.Reported(report);
        else
            out.reports.push_back(report);
    }

    // Resize, GrayScale and Quantize change pixels. The remaining steps are handled as lossless by
    // ToolsLossless.
    bool HasLossySteps() const
    {
        return std::any_of(m_steps.begin(), m_steps.end(), [](BatchStep s) {
            return s == BatchStep::Resize || s == BatchStep::GrayScale || s == BatchStep::Quantize;
        });
    }

    // The smaller of two lossless files: the chain's lossless steps alone
    // on the original's bytes (when they all succeed), and for a palette
    // PNG the compact writer's re-encode of it; each kept only when its
    // pixels are exactly the original's.
    std::optional<std::vector<std::uint8_t>> LosslessCandidate(const std::string& newName,
                                                               const std::vector<std::uint8_t>& original)
    {
        // The original is decoded once; each candidate is compared with it.
        common::TPNGObject png;
        // When the original does not decode or convert, there is no candidate, and the caller
        // compares the lossy result only with the original's size.
        if (!png.loadFromBytes(original))
            return std::nullopt;
        const common::Result<common::RgbaImage> pixels = common::PngToRgba(png);
        if (!pixels)
            return std::nullopt;
        std::optional<std::vector<std::uint8_t>> best = ToolsLossless(newName, original, *pixels);
        if (png.header().colorType == common::TPNGObject::kColorPalette) {
            common::Result<std::vector<std::uint8_t>> compact = common::EncodeIndexedPngCompact(png);
            // The size test comes before SamePixels, so the compact bytes are decoded only when
            // they could win.
            if (compact && (!best || compact->size() < best->size()) && SamePixels(*pixels, *compact))
                best = std::move(compact).value();
        }
        return best;
    }

    // Runs only the lossless steps, in chain order, on a scratch work file beside newName. m_done
    // is never set, so FilePair removes that file on every return. A missing command line, a stop
    // or a failed tool gives no candidate.
    std::optional<std::vector<std::uint8_t>> ToolsLossless(const std::string& newName,
                                                           const std::vector<std::uint8_t>& original,
                                                           const common::RgbaImage& pixels)
    {
        std::vector<BatchStep> steps;
        for (BatchStep s : m_steps)
            if (s == BatchStep::Pngrewrite || s == BatchStep::OptiPNG || s == BatchStep::PNGOut || s == BatchStep::KordoC)
                steps.push_back(s);
        if (steps.empty())
            return std::nullopt;
        FilePair candidate;
        common::Result<std::string> work = CreateWorkFile(newName);
        if (!work)
            return std::nullopt;
        candidate.m_work = work.value();
        if (!common::writeFileAtomically(candidate.m_work, original.data(), original.size()))
            return std::nullopt;
        for (const BatchStep step : steps) {
            const common::Result<std::string> line = BuildCommandLine(step, m_records, candidate.m_work);
            // A stop request abandons the candidate, so a stopping run does not start more tools
            // for it.
            if (!line || m_host.StopRequested())
                return std::nullopt;
            const common::ProcessOutcome outcome = RunTool(line.value(), m_start, m_snapshot.programDir,
                                                           m_snapshot.pathVariable, [this] { return m_host.EndToolsRequested(); });
            if (ToolRunFailure(step, outcome))
                return std::nullopt;
        }
        common::Result<std::vector<std::uint8_t>> made = common::readFileBytes(candidate.m_work);
        // Tools can change how pixels are stored, so the result counts only when its decoded
        // pixels equal the original's.
        if (!made || !SamePixels(pixels, *made))
            return std::nullopt;
        return std::move(made).value();
    }

    // Compares width, height and the decoded RGBA buffers. Bytes that do not decode count as
    // different.
    static bool SamePixels(const common::RgbaImage& pixels, const std::vector<std::uint8_t>& candidate)
    {
        common::TPNGObject png;
        if (!png.loadFromBytes(candidate))
            return false;
        const common::Result<common::RgbaImage> other = common::PngToRgba(png);
        return other && other->width == pixels.width && other->height == pixels.height &&
               other->pixels == pixels.pixels;
    }

    // Work files of runs that are gone are removed from a folder before
    // this run first works in it.
    void SweepOnce(const std::string& folder)
    {
        // insert(...).second is true only the first time a folder is seen, so each folder is swept
        // once per run even with several workers. The mutex guards the set.
        std::lock_guard lock(m_sweepMutex);
        if (m_swept.insert(folder).second)
            common::removeStaleWorkFiles(folder);
    }

    // The host's plug-in loading is called by one worker at a time.
    bool LoadWithPlugin(common::TPNGObject& png, const std::string& path)
    {
        std::lock_guard lock(m_pluginMutex);
        return m_host.LoadWithPlugin(png, path);
    }

    // The listed file as PNG bytes that decode; nothing (and the reason)
    // when it cannot be read or decoded.
    std::optional<std::vector<std::uint8_t>> SourceBytes(const std::string& listed, std::string& reason,
                                                         int* frames = nullptr)
    {
        // The extension is lowercased first, so ".PNG" and ".Jpg" match too.
        const std::string extension = common::asciiLower(ExtensionOf(listed));
        if (extension == ".png") {
            // Within the PNG reader's own limit: a huge (or sparse) file is
            // refused before it is read.
            common::Result<std::vector<std::uint8_t>> read = common::readRegularFile(listed, common::kMaxPngFileBytes);
            if (!read) {
                reason = "cannot read: " + read.error().message;
                return std::nullopt;
            }
            if (!decodesAsPng(read.value())) {
                reason = "not a readable PNG file";
                return std::nullopt;
            }
            return std::move(read).value();
        }
        common::TPNGObject png;
        // BMP, GIF and JPEG go through the built-in readers; any other extension goes to the
        // host's plug-ins. Either way the image is encoded to PNG bytes in memory.
        if (extension == ".bmp" || extension == ".gif" || extension == ".jpg" || extension == ".jpeg") {
            common::Result<common::TPNGObject> loaded = LoadFileAsPng(listed, frames);
            if (!loaded) {
                reason = "cannot decode: " + loaded.error().message;
                return std::nullopt;
            }
            png = std::move(loaded).value();
        } else if (!LoadWithPlugin(png, listed)) {
            reason = "no reader or import plug-in can decode it";
            return std::nullopt;
        }
        common::Result<std::vector<std::uint8_t>> encoded = png.saveToBytes();
        if (!encoded) {
            reason = "cannot convert to PNG: " + encoded.error().message;
            return std::nullopt;
        }
        return std::move(encoded).value();
    }

    // Writes the failed row into the file's own row log, opening the row first when none is open,
    // and keeps the failure for Commit. Work later copies the reason into the file report.
    static FileEnd Fail(FileOutcome& out, const std::string& listed, const std::string& reason)
    {
        if (out.rows)
            out.rows->FailedRow(listed, BatchLogFileSize(listed), reason);
        out.failure = BatchFailure{listed, reason};
        return FileEnd::Failed;
    }

    FileEnd OneFile(std::size_t index, const std::string& listed, FileOutcome& out)
    {
        // An empty step title marks the file's start, before any step runs.
        Started(index, listed, std::string());
        if (!common::fileExists(listed))
            return Fail(out, listed, "no such file");
        std::string reason;
        const std::optional<std::vector<std::uint8_t>> bytes = SourceBytes(listed, reason, &out.file.frames);
        if (!bytes)
            return Fail(out, listed, reason);

        FilePair files;
        // subfolders may be shorter than the file list; a file without an entry gets no subfolder.
        const std::string newName =
            NewFileNameFor(listed, m_settings, m_settings.OriginalFileRename, m_snapshot.newFileFolder,
                           m_snapshot.suffix, index < m_snapshot.subfolders.size() ? m_snapshot.subfolders[index] : "");
        // Errors from create_directories go into made and are not checked here.
        if (index < m_snapshot.subfolders.size() && !m_snapshot.subfolders[index].empty()) {
            std::error_code made;
            std::filesystem::create_directories(std::filesystem::path(newName).parent_path(), made);
        }
        // The sweep runs before this file's work file is created in the folder.
        SweepOnce(common::folderWithSlash(newName));
        common::Result<std::string> work = CreateWorkFile(newName);
        if (!work)
            return Fail(out, listed, work.error().message);
        files.m_work = work.value();
        // The work file's content replaced whole.
        const auto putInWork = [&files](const std::vector<std::uint8_t>& content) {
            return common::writeFileAtomically(files.m_work, content.data(), content.size());
        };
        // The source bytes go in first, so every tool works on a PNG even when the listed file was
        // BMP, GIF, JPEG or a plug-in format.
        if (common::Result<void> written = putInWork(*bytes); !written)
            return Fail(out, listed, written.error().message);

        const bool isListedPng = common::asciiLower(ExtensionOf(listed)) == ".png";
        // The row opens only once the work file holds the source, as RowStart asks. A failure
        // before this point makes FailedRow open a row of its own.
        if (out.rows)
            out.rows->RowStart(listed, BatchLogFileSize(listed));
        const Clock::time_point rowStart = Clock::now();

        std::string note;
        for (const BatchStep step : m_steps) {
            // Ends the file with its row still open. AppendRows carries the open row into the
            // run's log, and End closes it as cut short.
            if (!ToolExists(step, m_records)) {
                out.missingTool = MissingToolMessage(step, ToolPathOf(step, m_records));
                return FileEnd::MissingTool;
            }
            Started(index, listed, StepTitle(step));
            const Clock::time_point stepStart = Clock::now();
            const common::Result<std::string> commandLine = BuildCommandLine(step, m_records, files.m_work);
            if (!commandLine) {
                // A setting every file would trip over ends the run.
                out.error = commandLine.error().message;
                return FileEnd::Error;
            }
            const common::ProcessOutcome outcome =
                RunTool(commandLine.value(), m_start, m_snapshot.programDir, m_snapshot.pathVariable,
                        [this] { return m_host.EndToolsRequested(); });
            // Measured right after the tool returns, before the file is read or checked.
            const std::uint64_t stepMs = millisecondsSince(stepStart);
            const std::optional<std::uint64_t> size = BatchLogFileSize(files.m_work);
            // A stop ends the file after its step, whatever the tool made of
            // it (one that ends the tools has passed on to its process group).
            if (m_host.StopRequested())
                return FileEnd::Stopped;
            // A listed PNG that cannot be reduced to the minimum quality asked
            // for keeps its own bytes, as a bigger result does; other files
            // fail with ZOVIR's reason.
            if (step == BatchStep::Quantize && QualityBelowMinimum(outcome) && isListedPng) {
                if (common::Result<void> kept = putInWork(*bytes); !kept)
                    return Fail(out, listed, kept.error().message);
                out.file.qualityMissed = true;
                note = "original kept: " + outcome.lastErrorLine();
                if (out.rows)
                    out.rows->StepCell(bytes->size(), stepMs);
                Report(out, {listed, StepTitle(step), bytes->size(), stepMs, {}});
                break;
            }
            // ToolRunFailure gives a reason when the tool's run counts as failed; that reason
            // becomes the file's failure.
            if (const std::optional<std::string> failed = ToolRunFailure(step, outcome))
                return Fail(out, listed, *failed);
            common::Result<std::vector<std::uint8_t>> after = common::readFileBytes(files.m_work);
            if (!after)
                return Fail(out, listed, std::string(StepTitle(step)) + " left no work file: " + after.error().message);
            // Each step's output must still decode, so a tool that leaves a broken file fails the
            // file here instead of passing it to the next step.
            if (!decodesAsPng(after.value()))
                return Fail(out, listed, std::string(StepTitle(step)) + " left a file that is not a readable PNG");
            if (out.rows)
                out.rows->StepCell(size, stepMs);
            Report(out, {listed, StepTitle(step), sizeOrZero(size), stepMs, {}});
        }

        std::optional<std::uint64_t> resultSize = BatchLogFileSize(files.m_work);
        // The best candidate: a lossy result must beat the best lossless
        // file (the original, or the chain's lossless steps alone on it) by
        // more than min_gain percent.
        if (m_snapshot.keepSmaller && isListedPng && !out.file.qualityMissed && resultSize && HasLossySteps()) {
            const std::optional<std::vector<std::uint8_t>> lossless = LosslessCandidate(newName, *bytes);
            const std::uint64_t bestLossless =
                lossless && lossless->size() < bytes->size() ? lossless->size() : bytes->size();
            // A minGain of 0 or more in the snapshot takes precedence. A negative one falls back
            // to the settings' MinGain, clamped to 0–100.
            const int gain = m_snapshot.minGain >= 0 ? m_snapshot.minGain : std::clamp(m_settings.MinGain, 0, 100);
            // An integer form of result < bestLossless × (1 − gain/100). With bestLossless 1000
            // and gain 10, the lossy result must be under 900: at 900, 90000 < 90000 is false, so
            // it loses.
            const bool lossyWins = *resultSize * 100 < bestLossless * std::uint64_t(100 - gain);
            // The lossless candidate is used when the lossy result loses and the candidate is
            // smaller than the original itself.
            if (!lossyWins && lossless && lossless->size() < bytes->size()) {
                if (common::Result<void> kept = putInWork(*lossless); !kept)
                    return Fail(out, listed, kept.error().message);
                out.file.losslessKept = true;
                out.file.resultSize = *resultSize;
                note = "lossless kept: the lossy result (" + std::to_string(*resultSize) + " bytes) saved " +
                       (*resultSize < bestLossless ? "less than " + std::to_string(gain) + "%" : "nothing");
                // The row and the report then show the size of the bytes actually kept, and
                // out.file.resultSize keeps the losing lossy size.
                resultSize = lossless->size();
            } else if (!lossyWins && *resultSize <= bytes->size()) {
                // The original itself is the best lossless file.
                if (common::Result<void> kept = putInWork(*bytes); !kept)
                    return Fail(out, listed, kept.error().message);
                out.file.keptOriginal = true;
                out.file.resultSize = *resultSize;
                note = "original kept: the lossy result (" + std::to_string(*resultSize) + " bytes) saved less than " +
                       std::to_string(gain) + "%";
                resultSize = bytes->size();
            }
        }
        // A listed PNG is already what the run makes; a bigger result is no
        // gain, so the new file gets the listed file's own bytes (with lossy
        // steps, what the choice above left larger than the original).
        if (m_snapshot.keepSmaller && isListedPng && !out.file.qualityMissed && resultSize &&
            *resultSize > bytes->size()) {
            // For example, an original of 800 bytes and a result of 850 puts the original back in
            // the work file; the row then shows 800, read back from the work file.
            if (common::Result<void> kept = putInWork(*bytes); !kept)
                return Fail(out, listed, kept.error().message);
            out.file.keptOriginal = true;
            out.file.resultSize = *resultSize;
            note = "original kept: the result (" + std::to_string(*resultSize) + " bytes) was larger";
            resultSize = BatchLogFileSize(files.m_work);
        }
        // Only a listed PNG has metadata chunks to carry over.
        if (m_snapshot.keepMetadata && isListedPng) {
            common::Result<std::vector<std::uint8_t>> made = common::readFileBytes(files.m_work);
            if (!made)
                return Fail(out, listed, made.error().message);
            const std::vector<std::uint8_t> kept = WithMetadataOf(*made, *bytes);
            // WithMetadataOf only ever inserts chunks, so an unchanged size means nothing was
            // added, and the write is skipped.
            if (kept.size() != made->size()) {
                if (common::Result<void> written = putInWork(kept); !written)
                    return Fail(out, listed, written.error().message);
                resultSize = kept.size();
            }
        }
        // Taken before the in-place write or the publishing, so the row's time covers the steps
        // and choices only.
        const std::uint64_t rowMs = millisecondsSince(rowStart);
        if (m_snapshot.inPlace && isListedPng) {
            // In place: the listed file takes the result only when it is
            // smaller (written atomically, keeping mode and owner).
            const bool smaller = resultSize && *resultSize < bytes->size() && !out.file.keptOriginal &&
                                 !out.file.qualityMissed;
            if (smaller) {
                common::Result<std::vector<std::uint8_t>> result = common::readFileBytes(files.m_work);
                if (!result)
                    return Fail(out, listed, result.error().message);
                if (common::Result<void> replaced = common::writeFileAtomically(listed, result->data(), result->size());
                    !replaced)
                    return Fail(out, listed, replaced.error().message);
            } else {
                out.file.keptOriginal = true;
                out.file.resultSize = sizeOrZero(resultSize);
                note = "unchanged: the result was not smaller";
                resultSize = bytes->size();
            }
            // Done whether or not the file was replaced, so that IsDoneInPlace recognises the file
            // as it now is.
            MarkDoneInPlace(listed);
            if (out.rows)
                out.rows->FinishRow(resultSize, rowMs, listed, note);
            Report(out, {listed, "result", sizeOrZero(resultSize), rowMs, listed});
            out.file.newFilePath = listed;
            out.file.newSize = sizeOrZero(resultSize);
            out.file.milliseconds = rowMs;
            return FileEnd::Made;  // the work file goes with files
        }
        common::Result<std::string> published = PublishNewFile(files.m_work, newName);
        if (!published) {
            // The row already holds its RowStart and step cells. Swapping in an empty row log lets
            // Fail write a fresh failed row from the start. m_log is set whenever out.rows is.
            if (out.rows)
                out.rows = m_log->RowLog();  // the row goes as a failed one instead
            return Fail(out, listed, published.error().message);
        }
        // m_done is set only once the work file has been moved to its published name, so FilePair
        // no longer removes it.
        files.m_newFile = published.value();
        files.m_done = true;
        if (out.rows)
            out.rows->FinishRow(resultSize, rowMs, files.m_newFile, note);
        Report(out, {listed, "result", sizeOrZero(resultSize), rowMs, files.m_newFile});
        out.file.newFilePath = files.m_newFile;
        out.file.newSize = sizeOrZero(resultSize);
        out.file.milliseconds = rowMs;
        return FileEnd::Made;
    }

    void ShowError(const std::string& text)
    {
        m_host.ShowJobMessage(text, std::string(), common::PromptButtons::Ok, JobMessageIcon::Error);
    }

    // A stopped run shows counts; otherwise the box lists the failures. The icon is the
    // exclamation one when any file failed or the run was stopped.
    void ShowFinished()
    {
        const bool stopped = m_host.StopRequested();
        const std::string text =
            stopped ? StoppedText(m_result, m_snapshot.files.size()) : FinishedText(m_result.failures);
        m_host.ShowJobMessage(text, kFinishCaption, common::PromptButtons::Ok,
                              m_result.failures.empty() && !stopped ? JobMessageIcon::None
                                                                    : JobMessageIcon::Exclamation);
    }

    // Without a log the finish box is the only message. With a log, End is written first, so the
    // totals row and the run's time come before the save.
    void EndOfRun()
    {
        if (!m_log) {
            ShowFinished();
            return;
        }
        m_log->End(millisecondsSince(m_started));
        // The log is written however the run ended: what was done so far.
        std::string path;
        // Set to the no-folder error in advance: when noLogFolder is set, that message is shown
        // without any write being tried.
        common::Result<void> saved = common::makeError(common::ErrorCode::IoError, kNoLogFolder);
        if (!m_snapshot.noLogFolder) {
            // An empty logPath puts the log beside the program.
            path = m_snapshot.logPath.empty() ? BatchLogPath(m_snapshot.programDir) : m_snapshot.logPath;
            // The user's data folder may not hold ours yet.
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
            // The save goes through the host, which per the header writes it while the job waits,
            // so only one thread touches the log.
            saved = m_host.SaveLog(*m_log, path);
        }
        if (!saved) {
            m_result.logFailed = true;
            ShowError(saved.error().message);
            // An earlier run's log may still lie there: it is not offered.
            ShowFinished();
        } else if (m_host.StopRequested()) {
            // A stopped run still offers what it did so far, in its end box.
            m_host.StoppedLogReady(StoppedText(m_result, m_snapshot.files.size()), path);
        } else {
            // On success with failures, the finish box lists them before the question about
            // viewing the log; with none, only the question is shown.
            if (!m_result.failures.empty())
                ShowFinished();
            m_host.LogReady(path);
        }
        // Releases the log's lines once they are written or given up.
        m_log.reset();
    }

    const BatchSnapshot& m_snapshot;
    const BatchSettings& m_settings;
    BatchHost& m_host;
    const ToolRecords& m_records;
    // Held by value. The snapshot, settings, host and records are references and must outlive the
    // Run.
    const ToolStart m_start;
    const std::vector<BatchStep> m_steps;
    std::optional<TBatchLog> m_log;
    BatchResult m_result;
    Clock::time_point m_started;

    // One entry per listed file, indexed by list position.
    std::vector<FileOutcome> m_outcomes;
    bool m_inline = false;              // one file at a time, on the caller's thread
    std::atomic<std::size_t> m_next{0}; // the next file a worker takes
    std::atomic<bool> m_abort{false};   // no new file is taken
    std::atomic<bool> m_stopSeen{false};
    std::mutex m_sweepMutex;            // guards m_swept
    std::set<std::string> m_swept;      // folders cleared of stale work files
    std::mutex m_mutex;                 // guards m_starts, m_running and the outcomes' ready flags
    std::condition_variable m_changed;
    std::vector<BatchStepStart> m_starts;
    // The number of workers still in WorkerLoop; 0 ends FileLoop's wait.
    std::size_t m_running = 0;
    std::mutex m_pluginMutex;
    bool m_toolMessageShown = false;
    bool m_errorShown = false;
};

} // namespace

// The letters come in kSteps order. For example, Quantize and OptiPNG give "MO".
std::string StepLetters(const BatchSettings& settings)
{
    std::string letters;
    for (const StepInfo& info : kSteps)
        if (settings.*info.enabled)
            letters += info.letter;
    return letters;
}

// The enabled steps in kSteps order, which is the order every file takes them in.
std::vector<BatchStep> EnabledSteps(const BatchSettings& settings)
{
    std::vector<BatchStep> steps;
    for (const StepInfo& info : kSteps)
        if (settings.*info.enabled)
            steps.push_back(info.step);
    return steps;
}

BatchLogSteps LogStepsOf(const BatchSettings& settings)
{
    BatchLogSteps steps;
    steps.resize = settings.StepVELAARC;
    steps.gray = settings.StepGLINT;
    steps.quantize = settings.StepZOVIR;
    steps.pngrewrite = settings.StepPngrewrite;
    steps.optipng = settings.StepOptiPNG;
    steps.pngout = settings.StepPNGOut;
    steps.kordoc = settings.StepKordoC;
    return steps;
}

// Returns "" for a step missing from kSteps.
const char* StepTitle(BatchStep step)
{
    for (const StepInfo& info : kSteps)
        if (info.step == step)
            return info.title;
    return "";
}

// The dot must come after the last slash, so "dir.v2/file" is unchanged and "a/b.tar.gz" gives
// "a/b.tar".
std::string WithoutExtension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

// For example, "dir/photo.jpg" with Quantize and OptiPNG gives "dir/photo_SMO.png". Folder mode
// with folder "out" gives "out/photo.png".
std::string NewFileBaseNameFor(const std::string& listedPath, const BatchSettings& settings, bool newFileFolderMode,
                               const std::string& newFileFolder)
{
    std::string name;
    if (newFileFolderMode) {
        name = newFileFolder;
        if (name.empty() || name.back() != '/')
            name += '/';
        name += WithoutExtension(common::fileNameOnly(listedPath));
    } else {
        name = WithoutExtension(listedPath) + "_S" + StepLetters(settings);
    }
    return name + ".png";
}

// A suffix takes the place of "_S" and the letters. For example, folder "out", subfolder "a/b",
// suffix "_min" and "x/pic.png" give "out/a/b/pic_min.png".
std::string NewFileNameFor(const std::string& listedPath, const BatchSettings& settings, bool newFileFolderMode,
                           const std::string& newFileFolder, const std::string& suffix,
                           const std::string& subfolder)
{
    if (suffix.empty() && subfolder.empty())
        return NewFileBaseNameFor(listedPath, settings, newFileFolderMode, newFileFolder);
    std::string name;
    if (newFileFolderMode) {
        name = newFileFolder;
        if (name.empty() || name.back() != '/')
            name += '/';
        if (!subfolder.empty())
            name += subfolder + (subfolder.back() == '/' ? "" : "/");
        name += WithoutExtension(common::fileNameOnly(listedPath)) + suffix;
    } else {
        // Outside folder mode the subfolder is not used.
        name = WithoutExtension(listedPath) + (suffix.empty() ? "_S" + StepLetters(settings) : suffix);
    }
    return name + ".png";
}

namespace {

struct ChunkSpan {
    std::string type;
    // The offset of the chunk's length field, so [start, start + size) covers the whole chunk, CRC
    // included.
    std::size_t start = 0;  // of the length field
    std::size_t size = 0;   // length, type, data and CRC
};

// The chunks after the signature; nothing when they do not fit the bytes.
std::optional<std::vector<ChunkSpan>> chunksOf(const std::vector<std::uint8_t>& png)
{
    // The 8-byte signature is skipped, not checked here.
    if (png.size() < 8)
        return std::nullopt;
    std::vector<ChunkSpan> chunks;
    for (std::size_t pos = 8; pos < png.size();) {
        // Every chunk needs at least 12 bytes: a 4-byte big-endian length, a 4-byte type and a
        // 4-byte CRC.
        if (png.size() - pos < 12)
            return std::nullopt;
        const std::uint64_t length = std::uint64_t(png[pos]) << 24 | std::uint64_t(png[pos + 1]) << 16 |
                                     std::uint64_t(png[pos + 2]) << 8 | png[pos + 3];
        // The length is checked against what remains, so start + size never runs past the end of
        // the bytes.
        if (length > png.size() - pos - 12)
            return std::nullopt;
        chunks.push_back({std::string(png.begin() + std::ptrdiff_t(pos + 4), png.begin() + std::ptrdiff_t(pos + 8)),
                          pos, std::size_t(length) + 12});
        pos += std::size_t(length) + 12;
        // The scan stops at IEND, so bytes after it are not listed.
        if (chunks.back().type == "IEND")
            break;
    }
    return chunks;
}

} // namespace

// Inserts right after IHDR each metadata chunk of the original whose type the result lacks. Every
// copy of such a type is taken, in the original's order, with its CRC. The result comes back
// unchanged when either input fails to parse or the result does not begin with IHDR.
std::vector<std::uint8_t> WithMetadataOf(const std::vector<std::uint8_t>& result,
                                         const std::vector<std::uint8_t>& original)
{
    static const std::set<std::string> kMetadata = {"tEXt", "zTXt", "iTXt", "tIME", "eXIf",
                                                    "pHYs", "gAMA", "cHRM", "sRGB", "iCCP"};
    const std::optional<std::vector<ChunkSpan>> from = chunksOf(original);
    const std::optional<std::vector<ChunkSpan>> into = chunksOf(result);
    if (!from || !into || into->empty() || into->front().type != "IHDR")
        return result;
    std::set<std::string> present;
    for (const ChunkSpan& c : *into)
        present.insert(c.type);
    std::vector<std::uint8_t> out(result.begin(), result.begin() + std::ptrdiff_t(into->front().start +
                                                                                  into->front().size));
    for (const ChunkSpan& c : *from)
        if (kMetadata.count(c.type) != 0 && present.count(c.type) == 0)
            out.insert(out.end(), original.begin() + std::ptrdiff_t(c.start),
                       original.begin() + std::ptrdiff_t(c.start + c.size));
    out.insert(out.end(), result.begin() + std::ptrdiff_t(into->front().start + into->front().size), result.end());
    return out;
}

namespace {

// "size mtime name" of path as it is now, or nothing.
std::optional<std::string> doneLine(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The modification time in nanoseconds, so a rewrite within the same second still changes the
    // line.
    const long long ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return std::to_string(st.st_size) + " " + std::to_string(ns) + " " + common::fileNameOnly(path);
}

} // namespace

// Matches the size, the time and the name exactly, so any later change to the file makes it count
// as not done. A missing manifest reads as no lines, which gives false.
bool IsDoneInPlace(const std::string& path)
{
    const std::optional<std::string> line = doneLine(path);
    if (!line)
        return false;
    std::ifstream in(common::folderWithSlash(path) + kInPlaceManifest);
    for (std::string entry; std::getline(in, entry);)
        if (entry == *line)
            return true;
    return false;
}

void MarkDoneInPlace(const std::string& path)
{
    const std::optional<std::string> line = doneLine(path);
    // A name holding a newline would split its entry over two lines, so it is not recorded.
    if (!line || line->find('\n') != std::string::npos)
        return;
    // One write of one line with O_APPEND: lines of workers side by side do
    // not mix.
    const std::string text = *line + "\n";
    // The manifest lies in the file's own folder. 0644 applies only when it is created, and the
    // umask still applies to it.
    const int fd = ::open((common::folderWithSlash(path) + kInPlaceManifest).c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

// With madeSuffix "_min", "pic_min.png" and "pic_min_3.png" match. "_min.png" does not, because
// the name must be longer than the suffix.
bool IsMadeFileName(const std::string& path, const std::string& madeSuffix)
{
    if (common::asciiLower(ExtensionOf(path)) != ".png")
        return false;
    std::string base = common::fileNameOnly(WithoutExtension(path));
    const auto endsWithSuffix = [&madeSuffix](const std::string& name) {
        return name.size() > madeSuffix.size() &&
               name.compare(name.size() - madeSuffix.size(), madeSuffix.size(), madeSuffix) == 0;
    };
    if (endsWithSuffix(base))
        return true;
    // A "_N" taken when the plain name was there.
    const std::size_t underscore = base.rfind('_');
    // Only digits may follow the last underscore: "pic_min_3a" or "pic_min_" do not match.
    if (underscore == std::string::npos || underscore + 1 == base.size() ||
        base.find_first_not_of("0123456789", underscore + 1) != std::string::npos)
        return false;
    base.resize(underscore);
    return endsWithSuffix(base);
}

// link succeeds only when the name is free, so an existing file is never overwritten, and the work
// file's name is then dropped. Names are tried in the order name, base_0, base_1, and so on.
common::Result<std::string> PublishNewFile(const std::string& work, const std::string& name)
{
    const std::string extension = ExtensionOf(name);
    const std::string base = WithoutExtension(name);
    std::string candidate = name;
    bool linking = true;
    for (unsigned long long n = 0;; ++n) {
        if (linking) {
            if (::link(work.c_str(), candidate.c_str()) == 0) {
                ::unlink(work.c_str());
                return candidate;
            }
            const int error = errno;
            // n is unsigned, so at 0 the --n wraps around and the loop's ++n brings it back to 0.
            // This retries the same candidate by exclusive create.
            if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK) {
                linking = false;  // no hard links here: the same name again the other way
                --n;
                continue;
            }
            if (error != EEXIST)
                return common::makeError(common::ErrorCode::IoError,
                                         "cannot create " + candidate + ": " + std::strerror(error));
        } else {
            common::Result<bool> created = common::createFileExclusively(candidate);
            if (!created)
                return created.error();
            if (*created) {
                // The empty file reserves the name; the work file then replaces it. If the replace
                // fails, the reservation is removed again.
                if (common::Result<void> renamed = common::replaceFile(work, candidate); !renamed) {
                    common::removeFileQuietly(candidate);
                    return renamed.error();
                }
                return candidate;
            }
        }
        candidate = base + "_" + std::to_string(n) + extension;
    }
}

// The work file is made in the new file's folder, so the later link or rename stays on the same
// file system.
common::Result<std::string> CreateWorkFile(const std::string& newFilePath)
{
    return common::createUniqueFile(common::folderWithSlash(newFilePath), common::workFilePrefix(), ".png");
}

void BatchHost::LogReady(const std::string& path)
{
    // Only a Yes answer opens the log.
    if (ShowJobMessage(LogViewText(path), kBatchLogViewCaption, common::PromptButtons::YesNo, JobMessageIcon::None) ==
        common::PromptAnswer::Yes)
        ViewLog(path);
}

void BatchHost::StoppedLogReady(const std::string& endText, const std::string& path)
{
    if (ShowJobMessage(endText + "\n\n" + kStoppedLogViewText + "\n" + path, kFinishCaption,
                       common::PromptButtons::YesNo, JobMessageIcon::Exclamation) == common::PromptAnswer::Yes)
        ViewLog(path);
}

std::string LogViewText(const std::string& logPath)
{
    return std::string(kBatchLogViewText) + "\n\n" + logPath;
}

// For example, one failure adds "1 file failed:" and then a line "name: reason", with the file
// name only and no folder.
std::string FinishedText(const std::vector<BatchFailure>& failures)
{
    std::string text = kFinishedText;
    if (failures.empty())
        return text;
    text += "\n\n" + std::to_string(failures.size()) + (failures.size() == 1 ? " file" : " files") +
            " failed:";
    for (const BatchFailure& f : failures)
        text += "\n" + common::fileNameOnly(f.listedPath) + ": " + f.reason;
    return text;
}

// The number not started is the listed count minus the files that ended, and never below 0. For
// example, 10 listed with 4 made, 1 failed and 1 cut short gives 4 not started.
std::string StoppedText(const BatchResult& result, std::size_t listed)
{
    const auto files = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
    const std::size_t ended = result.made + result.failures.size() + result.cutShort;
    std::string text = std::string(kStoppedText) + "\n\n" + std::to_string(result.made) + " of " + files(listed) +
                       " done, " + std::to_string(result.failures.size()) + " failed";
    if (result.cutShort > 0)
        text += ", " + std::to_string(result.cutShort) + " stopped part way";
    text += ", " + std::to_string(listed > ended ? listed - ended : 0) + " not started.";
    if (!result.failures.empty()) {
        text += "\n\nFailed:";
        for (const BatchFailure& f : result.failures)
            text += "\n" + common::fileNameOnly(f.listedPath) + ": " + f.reason;
    }
    return text;
}

common::Result<common::TPNGObject> LoadFileAsPng(const std::string& path, int* frames)
{
    // Set to 1 first, so every path, failures included, leaves a defined count; only a GIF read
    // raises it.
    if (frames != nullptr)
        *frames = 1;
    const std::string extension = common::asciiLower(ExtensionOf(path));
    common::TNkDIB image;
    if (extension == ".bmp") {
        common::Result<common::TNkDIB> read = common::readBmpFile(path);
        if (!read)
            return read.error();
        image = std::move(read).value();
    } else if (extension == ".gif") {
        common::Result<common::GifImage> read = common::readGifFile(path);
        if (!read)
            return read.error();
        if (frames != nullptr)
            *frames = read->frames;
        image = std::move(read).value().image;
    } else if (extension == ".jpg" || extension == ".jpeg") {
        common::Result<common::TNkDIB> read = common::readJpegFile(path);
        if (!read)
            return read.error();
        image = std::move(read).value();
    } else {
        return common::makeError(common::ErrorCode::Unsupported, path + ": not a BMP, GIF or JPEG file name");
    }
    common::TPNGObject png;
    const common::Result<void> converted = common::ImageToPng(&image, &png);
    if (!converted)
        return converted.error();
    return png;
}

// Checks the settings before any file is touched. Each refusal shows its message and returns
// BadSettings with nothing made.
BatchResult RunBatch(const BatchSnapshot& snapshot, BatchHost& host)
{
    const BatchSettings& settings = snapshot.settings;
    if (settings.OptipngK) {
        host.ShowJobMessage(kBadSettingsText, std::string(), common::PromptButtons::Ok, JobMessageIcon::Error);
        return BatchResult{BatchEnd::BadSettings, 0, {}};
    }
    // An empty quality string passes, and so does any string when ZOVIR is not enabled.
    if (settings.StepZOVIR && !settings.ZovirQuality.empty() && !common::ParseQualityRange(settings.ZovirQuality)) {
        host.ShowJobMessage("The ZOVIR quality \"" + settings.ZovirQuality
                                + "\" is not MIN-MAX with 0 <= MIN <= MAX <= 100.",
                            std::string(), common::PromptButtons::Ok, JobMessageIcon::Error);
        return BatchResult{BatchEnd::BadSettings, 0, {}};
    }
    const common::Result<ToolStart> start = PrepareToolStart(settings.ConsoleWindow, settings.ConsolePriority9x);
    if (!start) {
        host.ShowJobMessage(start.error().message, std::string(), common::PromptButtons::Ok, JobMessageIcon::Error);
        return BatchResult{BatchEnd::BadSettings, 0, {}};
    }
    const ToolRecords records = RecordsFrom(settings, snapshot.addFix16);
    ToolStart toolStart = start.value();
    // The snapshot's tool output setting replaces whatever PrepareToolStart chose.
    toolStart.output = snapshot.toolOutput;
    Run run(snapshot, host, records, toolStart);
    return run.Execute();
}

// The extension with its dot and its case, for example ".PNG" from "a/b.PNG", or "" when there is
// none.
std::string ExtensionOf(const std::string& path)
{
    return path.substr(WithoutExtension(path).size());
}

} // namespace sifter
