#pragma once
// main() for the Qt Test executables: a private config folder (so the
// settings file of one test run never meets another's), the widgets
// application and the dialog caption fixed as the program fixes it.

#include "tools/HeadlessRun.h"
#include "ui/uDialogs.h"

#include <QApplication>
#include <QTest>

#define RFLINK_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        QTemporaryDir config;                                                                      \
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());                                   \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        InitDialogTitle();                                                                         \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
