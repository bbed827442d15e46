// SifterPNG: the batch optimizer: the window, or with --run the batch run
// without a window (sifter/console_run.h).

#include "common/platform/files.h"
#include "common/plugins/susie_loader.h"
#include "common_qt/qt_prompts.h"
#include "sifter/console_run.h"
#include "sifter/file_list.h"
#include "sifter/tform_sifter2.h"

#include <QApplication>
#include <QClipboard>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_stopRequested{false};

extern "C" void requestStop(int)
{
    g_stopRequested.store(true);
}

int runWithoutWindow(int argc, char** argv)
{
    sifter::ConsoleRunEnvironment env;
    env.programDir = common::programDirectory();
    if (const char* path = std::getenv("PATH"))
        env.pathVariable = path;

    common::SusieLoader plugIns;
    plugIns.setPreviewMode(false);
    plugIns.setRefuseCatchAll(true);
    plugIns.loadFolder(env.programDir + "spi/");
    env.plugIns = &plugIns;

    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    env.stop = &g_stopRequested;
    env.out = &std::cout;
    env.err = &std::cerr;
    return sifter::RunFromConsole(std::vector<std::string>(argv + 2, argv + argc), env);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--run") == 0)
        return runWithoutWindow(argc, argv);
    // Answered without a display.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << sifter::UsageText();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "SifterPNG " << sifter::kSifterVersion << std::endl;
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("SifterPNG");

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
