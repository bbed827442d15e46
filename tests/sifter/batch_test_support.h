// SPDX-License-Identifier: MIT
#pragma once
// What the batch-run tests share: small PNG files, stand-in tools (shell
// scripts that record their arguments and mark the work file), the settings
// that call them, and a host that answers like a person who reads every
// message and says No to questions.

#include "common/image/nkdib.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "sifter/batch_pipeline.h"
#include "sifter/batch_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace batchtest {

namespace fs = std::filesystem;
using common::PromptAnswer;
using common::PromptButtons;
using sifter::BatchEnd;
using sifter::BatchSettings;
using sifter::BatchSnapshot;
using sifter::JobMessageIcon;
using testsupport::TempDir;

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A small indexed PNG whose pixels depend on seed, so that different seeds
// give different files.
inline std::string smallPng(int seed = 0)
{
    common::TNkDIB image(6, 4, 8);
    image.setPalette({0x000000, 0x0000FF, 0x00FF00, 0xFF0000, std::uint32_t(seed) & 0xFFFFFF});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixel(x, y, std::uint32_t((x + y + seed) % 5));
    common::TPNGObject png;
    EXPECT_TRUE(common::ImageToPng(&image, &png).ok());
    auto bytes = png.saveToBytes();
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A PNG; the stand-ins append their marks after its end, where readers do
// not look, so the work file stays a PNG that decodes.
inline const std::string kPngBytes = smallPng();

// A stand-in tool: appends each argument as a line to <script>.args (and
// "--" after the call), keeps the work file as it found it in <script>.seen,
// and appends its mark to the work file. The work file is the first argument
// ending in .png, or, for optipng, the last one. extra runs after that
// (shell text, e.g. "exit 3").
inline void writeStandIn(const std::string& script, const std::string& mark, bool workIsLast = false,
                         const std::string& extra = {})
{
    const std::string pick = workIsLast ? "for a in \"$@\"; do work=\"$a\"; done\n"
                                        : "for a in \"$@\"; do case \"$a\" in *.png) work=\"$a\"; break;; esac; done\n";
    writeAll(script, "#!/bin/sh\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.args\"; done\n"
                     "printf -- '--\\n' >> \"$0.args\"\n"
                     "work=\n" +
                         pick +
                         "cp \"$work\" \"$0.seen\"\n"
                         "printf '" +
                         mark + "' >> \"$work\"\n" + extra + "\n");
    fs::permissions(script, fs::perms::owner_all);
}

// Every tool a stand-in in bin/, called by its full path; the steps ZOVIR,
// pngrewrite, OptiPNG and KordoC on, no log.
inline BatchSettings standInSettings(const TempDir& dir, const std::string& bin = "bin/")
{
    BatchSettings s;
    const auto tool = [&](const char* name, const char* mark, bool workIsLast = false) {
        const std::string path = dir.file(bin + name);
        writeStandIn(path, mark, workIsLast);
        return path;
    };
    s.VelaArcPath = tool("VELA_ARC", "V");
    s.GlintPath = tool("GLINT", "P");
    s.ZovirPath = tool("ZOVIR", "M");
    s.PngrewritePath = tool("pngrewrite", "R");
    s.OptipngPath = tool("optipng", "O", true);
    s.PngoutPath = tool("pngout", "U");
    s.KordocPath = tool("KordoC", "C");
    s.StepZOVIR = s.StepPngrewrite = s.StepOptiPNG = s.StepKordoC = true;
    s.VelaArcSysFolder = s.GlintSysFolder = s.ZovirSysFolder = s.PngrewriteSysFolder = s.OptipngSysFolder =
        s.PngoutSysFolder = s.KordocSysFolder = false;
    return s;
}

// The work file a stand-in was given: the first line of its .args file.
inline std::string workFileOf(const TempDir& dir, const std::string& tool)
{
    const std::string args = readAll(dir.file("bin/" + tool + ".args"));
    return args.substr(0, args.find('\n'));
}

// The names in folder (files and folders), sorted.
inline std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ScriptedHost : public sifter::BatchHost {
public:
    struct Message {
        std::string text;
        std::string caption;
        PromptButtons buttons;
        JobMessageIcon icon;
    };
    std::vector<Message> messages;
    std::vector<std::string> viewed;
    std::vector<sifter::BatchStepReport> reports;
    std::vector<sifter::BatchFailure> failures;
    std::vector<sifter::BatchFileReport> done;
    std::vector<sifter::BatchStepStart> starts;
    // Every Reported, FileFailed and FileDone in the order they came, paths
    // cut to their file names.
    std::vector<std::string> events;
    std::atomic<bool> stop{false};
    std::function<void(const sifter::BatchStepStart&)> onStart;
    PromptAnswer viewAnswer = PromptAnswer::No;
    std::function<void(const sifter::BatchStepReport&)> onReport;

    bool StopRequested() override { return stop; }
    PromptAnswer ShowJobMessage(const std::string& text, const std::string& caption, PromptButtons buttons,
                                JobMessageIcon icon) override
    {
        messages.push_back({text, caption, buttons, icon});
        return buttons == PromptButtons::YesNo ? viewAnswer : PromptAnswer::Ok;
    }
    bool LoadWithPlugin(common::TPNGObject&, const std::string&) override { return false; }
    // Set: every log save fails with it, the file left as it was.
    std::optional<common::Error> saveLogError;
    common::Result<void> SaveLog(const sifter::TBatchLog& log, const std::string& path) override
    {
        if (saveLogError)
            return *saveLogError;
        return BatchHost::SaveLog(log, path);
    }
    void ViewLog(const std::string& path) override { viewed.push_back(path); }
    void Reported(const sifter::BatchStepReport& report) override
    {
        reports.push_back(report);
        events.push_back("step " + name(report.listedPath) + " " + report.stepTitle + " " +
                         std::to_string(report.size) + " " + name(report.newFilePath));
        if (onReport)
            onReport(report);
    }
    void FileFailed(const sifter::BatchFailure& failure) override
    {
        failures.push_back(failure);
        events.push_back("failed " + name(failure.listedPath) + " " + failure.reason);
    }
    void StepStarted(const sifter::BatchStepStart& start) override
    {
        starts.push_back(start);
        if (onStart)
            onStart(start);
    }
    void FileDone(const sifter::BatchFileReport& report) override
    {
        done.push_back(report);
        events.push_back("done " + std::to_string(report.index) + " " + name(report.listedPath) + " " +
                         (report.made ? "made " : "failed ") + name(report.newFilePath) + " " +
                         std::to_string(report.newSize) + (report.keptOriginal ? " kept" : ""));
    }
    static std::string name(const std::string& path) { return fs::path(path).filename().string(); }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Message& m : messages)
            out.push_back(m.text);
        return out;
    }
};

class BatchPipelineTest : public ::testing::Test {
protected:
    TempDir dir;
    ScriptedHost host;

    BatchSnapshot snapshot(const BatchSettings& settings, std::vector<std::string> files) const
    {
        BatchSnapshot s;
        s.settings = settings;
        s.files = std::move(files);
        s.programDir = dir.dir();
        return s;
    }

    std::string args(const std::string& tool) const { return readAll(dir.file("bin/" + tool + ".args")); }
};

} // namespace batchtest
