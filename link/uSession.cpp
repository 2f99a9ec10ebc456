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

bool TDeviceRecord::EnsureRow(int row)
{
    if (row < 0 || row >= kMaxRows)
        return false;
    while (m_rows.size() <= row)
        m_rows.append(QStringList(kColumns, QString()));
    return true;
}

QString TDeviceRecord::Cell(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= kColumns)
        return QString();
    return m_rows.at(row).at(column);
}

bool TDeviceRecord::SetCell(int row, int column, const QString& text)
{
    if (column < 0 || column >= kColumns || !EnsureRow(row))
        return false;
    m_rows[row][column] = text;
    return true;
}

QStringList DeviceTableHeader()
{
    return {QStringLiteral("№"), QStringLiteral("Сетевой адрес"), QStringLiteral("Тип"),
            QStringLiteral("Соединение")};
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
