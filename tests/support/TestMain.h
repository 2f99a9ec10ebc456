#pragma once
// main() for the Qt Test executables: private config and data folders (so
// the settings and log files of one test run never meet another's), the
// widgets application, the dialog caption fixed as the program fixes it, the
// tone module of the build tree, and a filter for one platform notice.

#include "tools/HeadlessRun.h"
#include "ui/uDialogs.h"
#include "windows/uAlignTone.h"

#include <QApplication>
#include <QTest>

// Drops the offscreen platform's notice that it cannot pass size hints on,
// which every fixed-size window raises and which would bury a failure's
// output; every other message goes on to Qt Test's own handler, so it must
// be installed after Qt Test has put that handler in place.
inline QtMessageHandler& PreviousTestMessageHandler()
{
    static QtMessageHandler previous = nullptr;
    return previous;
}
inline void InstallTestMessageFilter()
{
    PreviousTestMessageHandler() = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message == QLatin1String("This plugin does not support propagateSizeHints()"))
                return;
            if (QtMessageHandler previous = PreviousTestMessageHandler())
                previous(type, context, message);
        });
}

#define RFLINK_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        QTemporaryDir config;                                                                      \
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());                                   \
        QTemporaryDir data;                                                                        \
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());                                       \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        InitDialogTitle();                                                                         \
        TAlignTone::SetModuleFolder(QStringLiteral(RFLINK_TONE_BUILD_DIR));                        \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        QTest::qInit(&tc, argc, argv);                                                             \
        InstallTestMessageFilter();                                                                \
        const int failed = QTest::qRun();                                                          \
        QTest::qCleanup();                                                                         \
        return failed;                                                                             \
    }
