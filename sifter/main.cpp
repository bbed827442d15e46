// SifterPNG: the batch optimizer.
//
// SifterPNG [FILES...]                     the window, FILES on its list
// SifterPNG --run [--ini FILE] [--folder DIR] FILES...
//     the batch run without a window: settings from FILE (default
//     SifterPNG2.ini beside the program), the listed files taken as the
//     window's command line takes them (names without an image extension and
//     repeated names dropped). --folder puts the new files into DIR instead
//     of beside the listed files. One line per step and per finished file on
//     standard output, every message on standard error; questions take their
//     "No" answer. Exit code 0 when the run went through its list, 1 when it
//     ended early (a missing tool, settings out of range, an error, SIGINT or
//     SIGTERM), 2 for a bad command line.

#include "common/image/png_conversions.h"
#include "common/ini/ini_file.h"
#include "common/platform/files.h"
#include "common/plugins/susie_loader.h"
#include "common_qt/qt_prompts.h"
#include "sifter/batch_pipeline.h"
#include "sifter/batch_settings.h"
#include "sifter/file_list.h"
#include "sifter/tform_sifter2.h"

#include <QApplication>
#include <QClipboard>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_stopRequested{false};

extern "C" void requestStop(int)
{
    g_stopRequested.store(true);
}

// The batch run's questions and progress on the console.
class ConsoleHost : public sifter::BatchHost {
public:
    explicit ConsoleHost(const common::SusieLoader& plugIns) : m_plugIns(plugIns) {}

    bool StopRequested() override { return g_stopRequested.load(); }

    common::PromptAnswer ShowJobMessage(const std::string& text, const std::string& caption,
                                        common::PromptButtons buttons, sifter::JobMessageIcon) override
    {
        std::cerr << "SifterPNG: ";
        if (!caption.empty())
            std::cerr << caption << ": ";
        std::cerr << text << std::endl;
        switch (buttons) {
        case common::PromptButtons::Ok: return common::PromptAnswer::Ok;
        case common::PromptButtons::OkCancel: return common::PromptAnswer::Cancel;
        case common::PromptButtons::YesNo:
        case common::PromptButtons::YesNoCancel: break;
        }
        return common::PromptAnswer::No;
    }

    bool LoadWithPlugin(common::TPNGObject& png, const std::string& path) override
    {
        try {
            common::Result<common::TNkDIB> picture = m_plugIns.loadPicture(path);
            if (!picture)
                return false;
            common::TPNGObject result;
            if (!common::ImageToPng(&picture.value(), &result))
                return false;
            png = std::move(result);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    void Reported(const sifter::BatchStepReport& report) override
    {
        std::cout << report.listedPath << ": " << report.stepTitle << ' ' << report.size << " bytes "
                  << report.milliseconds << " ms";
        if (!report.newFilePath.empty())
            std::cout << " -> " << report.newFilePath;
        std::cout << std::endl;
    }

private:
    const common::SusieLoader& m_plugIns;
};

int usage(const char* why)
{
    std::cerr << "SifterPNG: " << why << "\n"
              << "usage: SifterPNG --run [--ini FILE] [--folder DIR] FILES...\n";
    return 2;
}

int runWithoutWindow(int argc, char** argv)
{
    const std::string programDir = common::programDirectory();
    const char* pathValue = std::getenv("PATH");
    const std::string pathVariable = pathValue != nullptr ? pathValue : "";
    std::string iniPath = programDir + sifter::kSettingsFileName;
    std::string folder;
    bool folderGiven = false;
    std::vector<std::string> names;
    bool optionsDone = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsDone && argument == "--") {
            optionsDone = true;
        } else if (!optionsDone && (argument == "--ini" || argument == "--folder")) {
            if (i + 1 >= argc)
                return usage((argument + " needs a value").c_str());
            (argument == "--ini" ? iniPath : folder) = argv[++i];
            folderGiven = folderGiven || argument == "--folder";
        } else if (!optionsDone && argument.size() > 1 && argument[0] == '-') {
            return usage(("unknown option " + argument).c_str());
        } else {
            names.push_back(argument);
        }
    }
    if (folderGiven && !common::directoryExists(folder))
        return usage(("no folder " + folder).c_str());

    sifter::BatchSnapshot snapshot;
    const common::IniFile ini(iniPath);
    snapshot.settings =
        sifter::ReadBatchSettings(ini.document(), sifter::DefaultBatchSettings(programDir, pathVariable));
    // The window asks for the folder at RUN; here it comes with --folder.
    snapshot.settings.OriginalFileRename = folderGiven;
    snapshot.newFileFolder = folder;
    sifter::AddCommandLineFiles(snapshot.files, names);
    snapshot.programDir = programDir;
    snapshot.pathVariable = pathVariable;

    common::SusieLoader plugIns;
    plugIns.setPreviewMode(false);
    plugIns.setRefuseCatchAll(true);
    plugIns.loadFolder(programDir + "spi/");

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    ConsoleHost host(plugIns);
    const sifter::BatchEnd end = sifter::RunBatch(snapshot, host);
    return end == sifter::BatchEnd::Finished ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--run") == 0)
        return runWithoutWindow(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName("SifterPNG");
    QApplication::setApplicationDisplayName("SifterPNG");

    commonqt::QtPrompts prompts;
    sifter::SifterEnvironment environment;
    environment.programDir = common::programDirectory();
    environment.iniPath = environment.programDir + sifter::kSettingsFileName;
    environment.prompts = &prompts;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        environment.arguments.push_back(arguments[i].toStdString());
    if (const char* path = std::getenv("PATH"))
        environment.pathVariable = path;
    environment.clipboard = [] { return sifter::ClipboardContentOf(QApplication::clipboard()->mimeData()); };
    environment.clock = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local;
    };

    sifter::TForm_Sifter2 form(environment);
    prompts.setParent(&form);
    form.show();
    return QApplication::exec();
}
