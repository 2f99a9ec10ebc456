/*
 * Runs a real ser2net on a free loopback port in front of a given terminal device. start writes
 * the configuration, launches the server and returns true only once the port is listening; url
 * then gives the address to connect to. On failure m_error holds the reason.
 */
#include "Ser2Net.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>

namespace {

// Whether something listens on the loopback port: /proc/net/tcp lists
// 127.0.0.1 as 0100007F and state 0A is LISTEN. Looking there asks nothing
// of the server, whose first connection would open the device.
bool listening(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The port is written as four upper-case hex digits, so 2000 becomes 07D0 and the text sought
    // is 0100007F:07D0.
    const QByteArray local =
        QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
            return true;
    }
    return false;
}

} // namespace

Ser2Net::~Ser2Net() { kill(); }

bool Ser2Net::start(const QString& ttyPath, bool rfc2217, const QStringList& options)
{
    m_rfc2217 = rfc2217;
    {
        // A port the system has just handed out is free for the server.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            m_error = probe.errorString();
            return false;
        }
        // The probe closes at the end of this block, which frees the port for the server to bind.
        m_port = probe.serverPort();
    }
    const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = f.errorString();
        return false;
    }
    QString yaml = QStringLiteral("connection: &test\n"
                                  "  accepter: %1,127.0.0.1,%2\n"
                                  "  connector: serialdev,%3,9600n81,local\n")
                       .arg(rfc2217 ? QStringLiteral("telnet(rfc2217),tcp") : QStringLiteral("tcp"))
                       .arg(m_port)
                       .arg(ttyPath);
    // Each option goes on a line of its own, indented by four blanks to sit under the options key.
    if (!options.isEmpty())
        yaml += QStringLiteral("  options:\n    ") + options.join(QStringLiteral("\n    ")) +
                QLatin1Char('\n');
    f.write(yaml.toUtf8());
    // Closing writes out the buffered text before the server reads the file.
    f.close();
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -n the server stays in the foreground, so m_process follows the server itself and can
    // see it end or kill it.
    m_process.start(QStringLiteral("/usr/sbin/ser2net"),
                    {QStringLiteral("-n"), QStringLiteral("-c"), config, QStringLiteral("-P"),
                     m_dir.filePath(QStringLiteral("pid"))});
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return false;
    }
    // Up to 500 rounds of 10 ms make about 5 seconds. The wait processes events, which also keeps
    // the process state up to date for the check inside.
    for (int i = 0; i < 500 && !listening(m_port); ++i) {
        if (m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("ser2net ended: ") + m_process.readAll();
            return false;
        }
        QTest::qWait(10);
    }
    if (!listening(m_port)) {
        m_error = QStringLiteral("ser2net does not listen on %1").arg(m_port);
        return false;
    }
    return true;
}

void Ser2Net::kill()
{
    // Returning here makes a second call harmless, as when a test kills the server and the
    // destructor follows.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString Ser2Net::url() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("socket"))
        .arg(m_port);
}
