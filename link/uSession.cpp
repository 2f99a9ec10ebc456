/*
 * Records what was done with the base and puts a line mode into words. The phase decides how a
 * banner is credited: IdentificationStarted opens an attempt, LineSearchSucceeded moves it on, and
 * IdentificationSettled closes it, so the same BaseIdentified call means found at once, by search
 * or late.
 */
#include "link/uSession.h"

#include <QDateTime>

namespace {
qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

std::optional<TNetworkRun> runOf(TCommandResult result, const std::optional<TNetworkRun>& before)
{
    // Busy, a closed port or a failed write: nothing reached the base.
    if (result != crDone && result != crTimedOut)
        return before;
    // A timed-out command did go out, so it replaces the earlier run too, with completed false.
    return TNetworkRun{now(), result == crDone};
}
} // namespace

TLineMode LineModeOf(const TComPort& port)
{
    return {port.BaudRate, port.CustomBaudRate, port.DataBits, port.StopBits, port.Parity.Bits};
}

QString LineModeText(const TLineMode& mode)
{
    const int rate = BaudRateToInt(mode.baud, mode.customBaud);
    const QString baud =
        rate > 0 ? QStringLiteral("%1 бод").arg(rate) : QStringLiteral("скорость не задана");
    // Whatever is not five, six or seven bits reads as 8.
    const int bits = mode.dataBits == dbFive    ? 5
                     : mode.dataBits == dbSix   ? 6
                     : mode.dataBits == dbSeven ? 7
                                                : 8;
    QString parity;
    switch (mode.parity) {
    case prNone: parity = QStringLiteral("без контроля чётности"); break;
    case prOdd: parity = QStringLiteral("дополнение до нечётности"); break;
    case prEven: parity = QStringLiteral("дополнение до чётности"); break;
    case prMark: parity = QStringLiteral("бит чётности всегда 1"); break;
    case prSpace: parity = QStringLiteral("бит чётности всегда 0"); break;
    }
    const QString stop = mode.stopBits == sbOneStopBit ? QStringLiteral("1 стоповый бит")
                         : mode.stopBits == sbOne5StopBits ? QStringLiteral("1,5 стоповых бита")
                                                           : QStringLiteral("2 стоповых бита");
    return QStringLiteral("%1, %2 бит данных, %3, %4").arg(baud).arg(bits).arg(parity, stop);
}

void TSession::IdentificationStarted()
{
    banner.clear();
    foundBy = TBaseFoundBy::NotFound;
    searchMode.reset();
    m_phase = Phase::Opening;
}

void TSession::LineSearchSucceeded(const TLineMode& mode)
{
    searchMode = mode;
    m_phase = Phase::AfterSearch;
}

void TSession::IdentificationSettled()
{
    // Settling without a started attempt leaves Idle, which credits a banner as late just as
    // Settled does.
    if (m_phase != Phase::Idle)
        m_phase = Phase::Settled;
}

void TSession::BaseIdentified(const QString& line)
{
    banner = line;
    // The phase is not advanced here, so a second banner in the same phase is credited the same
    // way.
    switch (m_phase) {
    case Phase::Opening: foundBy = TBaseFoundBy::AtOnce; break;
    case Phase::AfterSearch: foundBy = TBaseFoundBy::AutoSearch; break;
    case Phase::Idle:
    case Phase::Settled: foundBy = TBaseFoundBy::LateBanner; break;
    }
}

void TSession::LineModeWritten(const TLineMode& mode, const QString& templateName)
{
    // The whole entry is replaced, check included, so LineModeChecked has to follow the write it
    // reports on.
    written = TWrittenMode{mode, templateName, TLineCheck::NotChecked, now()};
}

void TSession::LineModeChecked(bool answered)
{
    // With no mode written there is nothing to mark, and the answer is dropped.
    if (written)
        written->check = answered ? TLineCheck::Confirmed : TLineCheck::NoAnswer;
}

void TSession::NetworkSearched(TCommandResult result) { lastSearch = runOf(result, lastSearch); }

void TSession::LinksTested(TCommandResult result) { lastTest = runOf(result, lastTest); }

// Resets everything, the remarks and the private phase included.
void TSession::Clear() { *this = TSession(); }

TSession& Session()
{
    static TSession session;
    return session;
}
