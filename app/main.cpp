// The program block: fixes the dialog caption, creates the windows in their
// order, runs the message loop. --demo runs the emulated base inside the
// program; --port PATH adds a device path to the port list.
#include "app/Unit1.h"
#include "emulator/PtyEmulator.h"
#include "link/uSessionLog.h"
#include "link/uTrafficLog.h"
#include "platform/TComComboBox.h"
#include "platform/uRegistry.h"
#include "ui/uDialogs.h"
#include "windows/uAbout.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

// --help and --version need no display, so they are answered before the
// widgets application (which does) exists. Qt's own options (-platform,
// -style, ...) are unknown to the parser until that application has taken
// them out; they spoil the early parse but not the answer. --help-all lists
// those options too, so it waits for the widgets application.
void answerInfoOptions(QCommandLineParser& args, const QCommandLineOption& help,
                       const QCommandLineOption& version, int argc, char** argv)
{
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const bool parsed = args.parse(raw);
    if (!args.isSet(help) && !args.isSet(version))
        return;
    QCoreApplication info(argc, argv);
    QCoreApplication::setApplicationVersion(ProgramVersion());
    if (parsed)
        args.process(info); // prints and exits
    if (args.isSet(version))
        args.showVersion();
    args.showHelp();
}

// The hicolor pictures built from the desktop icon.
QIcon programIcon()
{
    QIcon icon;
    QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("*.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        icon.addFile(it.next());
    return icon;
}

} // namespace

int main(int argc, char** argv)
{
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Настройка Зарит-540-03"));
    const QCommandLineOption help = args.addHelpOption();
    const QCommandLineOption version = args.addVersionOption();
    QCommandLineOption demo(QStringLiteral("demo"),
                            QStringLiteral("Run on an emulated base device (own settings store)."));
    QCommandLineOption port(QStringLiteral("port"),
                            QStringLiteral("Add a serial device path to the port list."),
                            QStringLiteral("path"));
    args.addOption(demo);
    args.addOption(port);
    answerInfoOptions(args, help, version, argc, argv);

    QApplication app(argc, argv);
    // The desktop matches the window to its entry (and so to its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(RFLINK_APP_ID));
    QApplication::setWindowIcon(programIcon());
    args.process(app);

    for (const QString& p : args.values(port))
        TComPort::AddExtraPort(p);

    std::unique_ptr<emu::PtyEmulator> emulator;
    std::unique_ptr<QTemporaryDir> demoStore;
    if (args.isSet(demo)) {
        emulator = std::make_unique<emu::PtyEmulator>();
        emulator->setSearchTimeMs(3000);
        emulator->setDrift(true);
        if (!emulator->start()) {
            std::fprintf(stderr, "emulator: %s\n", qPrintable(emulator->errorString()));
            return 1;
        }
        TComPort::AddExtraPort(emulator->slavePath());
        // The demo keeps a store of its own: the engineer's settings stay as they are.
        demoStore = std::make_unique<QTemporaryDir>();
        TRegistryFile::SetPathOverride(demoStore->filePath(QStringLiteral("registry.reg")));
        std::printf("Emulated base on %s\n", qPrintable(emulator->slavePath()));
        std::fflush(stdout);
    }

    InitDialogTitle();
    CreateApplicationWindows();
    if (emulator)
        Form1->SelectPort(emulator->slavePath());
    Form1->show();
    // The whole conversation on disk; the demo keeps its files beside its store.
    int rc = 0;
    {
        TSessionLog sessionLog;
        QObject::connect(&sessionLog, &TSessionLog::failed, Form1,
                         [](const QString& message) { ShowWarning(message); });
        sessionLog.Start(TTrafficLog::instance(), demoStore
                                                      ? demoStore->filePath(QStringLiteral("logs"))
                                                      : TSessionLog::DefaultFolder());
        rc = app.exec();
        DestroyApplicationWindows();
    }
    return rc;
}
