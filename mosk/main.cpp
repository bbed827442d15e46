// MOSK ("Pavona"): the image workbench.

#include "common/platform/files.h"
#include "common_qt/qt_prompts.h"
#include "mosk/shell/mosk_settings.h"
#include "mosk/shell/qt_icons.h"
#include "mosk/shell/tform1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pavona");
    app.setProperty("helpFile", "./Pavonan.chm");
    QApplication::setWindowIcon(mosk::toolbarIcon("quantize"));

    commonqt::QtPrompts prompts;
    mosk::MoskEnvironment environment;
    environment.programDir = common::programDirectory();
    environment.iniPath = environment.programDir + mosk::kSettingsFileName;
    environment.prompts = &prompts;
    const QStringList arguments = QApplication::arguments();
    environment.commandLineFiles = arguments.mid(1);

    mosk::TForm1 form1(environment);
    prompts.setParent(&form1);
    form1.show();
    return QApplication::exec();
}
