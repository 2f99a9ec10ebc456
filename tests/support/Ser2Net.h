#pragma once
// Debian's ser2net serving a pseudo-terminal on 127.0.0.1: a free port of
// its own, a configuration written for the test, the server run in the
// foreground as a child process the test may kill.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class Ser2Net {
public:
    ~Ser2Net();
    // Serves the device at ttyPath with RFC 2217 (or raw TCP); false with
    // errorString() when the server does not come up. options: lines of
    // the connection's "options:" block (each "name: value").
    bool start(const QString& ttyPath, bool rfc2217 = true, const QStringList& options = {});
    void kill();
    quint16 port() const { return m_port; }
    // The port name the program opens it by.
    QString url() const;
    QString errorString() const { return m_error; }

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    bool m_rfc2217 = true;
    QString m_error;
};
