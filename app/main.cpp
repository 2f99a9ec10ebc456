// The program block: fixes the dialog caption, creates the windows in their
// order, runs the message loop. --demo runs the emulated base inside the
// program; --port PATH adds a device path to the port list.
#include "app/Unit1.h"
#include "emulator/PtyEmulator.h"
#include "platform/TComComboBox.h"
#include "platform/uRegistry.h"
#include "ui/uDialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Настройка Зарит-540-03"));
    args.addHelpOption();
    QCommandLineOption demo(QStringLiteral("demo"),
                            QStringLiteral("Run on an emulated base device (own settings store)."));
    QCommandLineOption port(QStringLiteral("port"),
                            QStringLiteral("Add a serial device path to the port list."),
                            QStringLiteral("path"));
    args.addOption(demo);
    args.addOption(port);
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
    const int rc = app.exec();
    DestroyApplicationWindows();
    return rc;
}
