// SPDX-License-Identifier: MIT
// MOSK ("Pavona"): the image workbench.

#include "common/platform/app_folders.h"
#include "common/platform/files.h"
#include "common/version.h"
#include "common_qt/program_start.h"
#include "common_qt/qt_prompts.h"
#include "mosk/shell/mosk_settings.h"
#include "mosk/shell/qt_icons.h"
#include "mosk/shell/qt_main_window.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

namespace {


const char* const kUsage =
    "usage: MOSK [FILE...]\n"
    "       MOSK --help | --version\n"
    "Pavona, the image workbench: opens each FILE (PNG, BMP, JPEG, GIF, TIFF,\n"
    "JPEG 2000, PNM, or a plug-in format) as a document of its own.\n"
    "  -h, --help  print this and exit\n"
    "  --version   print the version and exit\n"
    "Settings: $XDG_CONFIG_HOME/pavona/mosk.ini (~/.config/pavona/) when installed.\n";

} // namespace

int main(int argc, char** argv)
{
    // Answered without a display.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("MOSK %s\n", PAVONA_VERSION);
        return 0;
    }
    // Without a display Qt would abort; say so instead.
    if (!commonqt::DisplayAvailable()) {
        std::fprintf(stderr, "MOSK: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)\n%s",
                     kUsage);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pavona");
    app.setProperty("helpFile", "./Pavonan.chm");
    QApplication::setWindowIcon(mosk::toolbarIcon("quantize"));

    commonqt::QtPrompts prompts;
    mosk::MoskEnvironment environment;
    environment.programDir = common::programDirectory();
    const common::UserFolders user = common::userFoldersFromEnvironment();
    environment.iniPath = common::settingsFilePath(environment.programDir, mosk::kSettingsFileName, user);
    environment.installedSpiFolders = common::installedPluginFolders(environment.programDir, "spi", user);
    environment.installedPixiaFolders = common::installedPluginFolders(environment.programDir, "pixia", user);
    environment.prompts = &prompts;
    const QStringList arguments = QApplication::arguments();
    environment.commandLineFiles = arguments.mid(1);
    environment.workingDir = QDir::currentPath().toStdString();
    // Installed, the README lies in share/doc/pavona; in the build tree it
    // is the source tree's.
    environment.manualFiles = {environment.programDir + "../share/doc/pavona/README.md", PAVONA_SOURCE_README};

    mosk::MainWindow form1(environment);
    prompts.setParent(&form1);
    form1.show();
    // A session's end or Ctrl+C closes the window as its own Close does, so
    // the settings are written.
    commonqt::CloseOnTerminationSignals(form1);
    return QApplication::exec();
}
