// The program block: fixes the dialog caption, creates the windows in their
// order, runs the message loop. --demo runs the emulated base inside the
// program (on a pseudo-terminal, so not on Windows); --port PATH adds a
// device path to the port list.
#include "app/Unit1.h"
#ifndef Q_OS_WIN
#include "emulator/PtyEmulator.h"
#endif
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
#include <cstdlib>
#include <memory>

namespace {

// --help, --version and a wrong option need no display, so they are
// answered before the widgets application (which does) exists. Qt's own
// options (-platform, -style, ...) are taken out of the command line only by
// that application; for this early look they are left out by name. --help-all
// lists those options too, so it waits for the widgets application.
// The options and their descriptions. Qt's parser takes the texts of its own
// (help, version, errors) from the translator when it is built, so it is
// built once Qt's Russian texts are loaded.
struct TProgramOptions {
    QCommandLineParser args;
    QCommandLineOption help;
    QCommandLineOption version;
#ifndef Q_OS_WIN
    QCommandLineOption demo{QStringLiteral("demo"),
                            QStringLiteral("Работать с эмулятором базового устройства "
                                           "(со своим хранилищем настроек).")};
#endif
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Добавить путь последовательного устройства в "
                                           "список портов."),
                            QStringLiteral("путь")};

    TProgramOptions() : help(args.addHelpOption()), version(args.addVersionOption())
    {
        args.setApplicationDescription(QStringLiteral("Настройка Зарит-540-03"));
#ifndef Q_OS_WIN
        args.addOption(demo);
#endif
        args.addOption(port);
    }
};

// The options QGuiApplication, QApplication and the platforms read, and
// whether each takes a value.
QStringList withoutQtOptions(const QStringList& raw)
{
    static const QStringList withValue{"platform",
                                       "platformpluginpath",
                                       "platformtheme",
                                       "plugin",
                                       "qmljsdebugger",
                                       "qwindowgeometry",
                                       "qwindowicon",
                                       "qwindowtitle",
                                       "session",
                                       "display",
                                       "geometry",
                                       "title",
                                       "name",
                                       "visual",
                                       "ncols",
                                       "cmap",
                                       "im",
                                       "style",
                                       "stylesheet"};
    static const QStringList flags{"reverse", "widgetcount", "nograb",
                                   "dograb",  "sync",        "testability"};
    QStringList out;
    for (int i = 0; i < raw.size(); ++i) {
        const QString& a = raw[i];
        QString name = a.startsWith(QLatin1String("--")) ? a.mid(2)
                       : a.startsWith(QLatin1Char('-'))  ? a.mid(1)
                                                         : QString();
        if (i > 0 && withValue.contains(name)) {
            ++i;
            continue;
        }
        if (i > 0 && flags.contains(name))
            continue;
        out << a;
    }
    return out;
}

void answerInfoOptions(int argc, char** argv)
{
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const QStringList own = withoutQtOptions(raw);
    {
        TProgramOptions early;
        if (early.args.parse(own) && !early.args.isSet(early.help) &&
            !early.args.isSet(early.version))
            return;
    }
    QCoreApplication info(argc, argv);
    QCoreApplication::setApplicationVersion(ProgramVersion());
    InstallQtTranslator();
    TProgramOptions options;
    // Prints the help, the version or what is wrong, and exits (1 on a wrong option).
    options.args.process(own);
    std::exit(0);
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
    answerInfoOptions(argc, argv);

    QApplication app(argc, argv);
    // The desktop matches the window to its entry (and so to its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(RFLINK_APP_ID));
    QApplication::setWindowIcon(programIcon());
    InstallQtTranslator();
    TProgramOptions options;
    QCommandLineParser& args = options.args;
    const QCommandLineOption& port = options.port;
    args.process(app);

    for (const QString& p : args.values(port))
        TComPort::AddExtraPort(p);

    std::unique_ptr<QTemporaryDir> demoStore;
    QString demoPort;
#ifndef Q_OS_WIN
    std::unique_ptr<emu::PtyEmulator> emulator;
    if (args.isSet(options.demo)) {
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
        demoPort = emulator->slavePath();
    }
#endif

    InitDialogTitle();
    InstallQuitSignals();
    CreateApplicationWindows();
    // The device given is the one meant, unless the stored port is listed.
    const QStringList given = args.values(port);
    if (!demoPort.isEmpty())
        Form1->SelectPort(demoPort);
    else if (!given.isEmpty() && Form1->ComComboBox1->currentIndex() < 0)
        Form1->SelectPort(given.first());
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
