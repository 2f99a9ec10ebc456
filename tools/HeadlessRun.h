#pragma once
// Made before the application object: a run of a test, benchmark or tool
// gets settings and data folders of its own (the engineer's stored settings
// and session logs stay untouched) and, unless one is chosen, the offscreen platform.

#include <QTemporaryDir>

class HeadlessRun {
public:
    HeadlessRun()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private:
    QTemporaryDir m_config;
    QTemporaryDir m_data;
};
