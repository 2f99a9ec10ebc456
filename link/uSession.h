#pragma once
// What this run of the program has done with the base, for the commissioning
// report: the banner and how it was found, the line mode written and whether
// the base answered at it, when the network was last searched and its links
// last tested, the device table those filled, and the engineer's remarks. Each fact is recorded
// where it happens; the record forgets only what a new attempt replaces. UI thread only.

#include "link/uCommand.h"
#include "link/uLineSettings.h"
#include "platform/CPort.h"

#include <QList>
#include <QStringList>

#include <QString>
#include <optional>

// The device table's shape: row 0 the base, row N the subscriber numbered N
// (two digits, so at most 100 rows); four columns.
struct TDeviceRows {
    enum Column { colNumber = 0, colAddress = 1, colType = 2, colLink = 3 };
    static constexpr int kColumns = 4;
    static constexpr int kMaxRows = 100;
};

// The device table as the network step's replies filled it; the window's
// table and the command line's output show it, the report quotes it.
class TDeviceRecord : public TDeviceRows {
public:
    int RowCount() const { return int(m_rows.size()); }
    // Appends empty rows until row exists; false when the row is refused.
    bool EnsureRow(int row);
    QString Cell(int row, int column) const;
    // Appends rows up to row as needed; false when the row is refused.
    bool SetCell(int row, int column, const QString& text);
    QStringList Row(int row) const
    {
        return row >= 0 && row < RowCount() ? m_rows[row] : QStringList();
    }
    const QList<QStringList>& Rows() const { return m_rows; }
    void Clear() { m_rows.clear(); }

private:
    QList<QStringList> m_rows;
};

// The table's headings.
QStringList DeviceTableHeader();

enum class TBaseFoundBy : unsigned char {
    NotFound,   // no banner since the port was last opened
    AtOnce,     // the banner answered the request on opening the port
    LateBanner, // the banner came after the opening had given up waiting
    AutoSearch  // the banner answered once the auto-search had found the mode
};

enum class TLineCheck : unsigned char {
    NotChecked, // the port could not follow the written mode
    Confirmed,  // the base answered PING at the new mode
    NoAnswer
};

struct TWrittenMode {
    TLineMode mode;
    QString templateName; // empty when chosen by hand
    TLineCheck check = TLineCheck::NotChecked;
    qint64 msecs = 0;
};

// A network search or link test that went out: when it ended and whether
// the base completed it.
struct TNetworkRun {
    qint64 msecs = 0;
    bool completed = false;
};

class TSession {
public:
    // --- the port step
    void IdentificationStarted(); // the port opened, the version request goes out
    void LineSearchSucceeded(const TLineMode& mode);
    void IdentificationSettled(); // the opening is over; a banner now is a late one
    void BaseIdentified(const QString& banner);

    // --- the line-mode step
    void LineModeWritten(const TLineMode& mode, const QString& templateName);
    void LineModeChecked(bool answered);

    // --- the network step; commands refused before they went out are not runs
    void NetworkSearched(TCommandResult result);
    void LinksTested(TCommandResult result);

    void Clear();

    QString banner; // the base's line as it came; empty while not identified
    TBaseFoundBy foundBy = TBaseFoundBy::NotFound;
    std::optional<TLineMode> searchMode; // the mode the last successful auto-search set
    std::optional<TWrittenMode> written;
    std::optional<TNetworkRun> lastSearch;
    std::optional<TNetworkRun> lastTest;
    std::optional<bool> mapped; // the base's network state as last reported
    TDeviceRecord devices;
    QString remarks; // typed for the last report, offered for the next

private:
    enum class Phase : unsigned char { Idle, Opening, AfterSearch, Settled };
    Phase m_phase = Phase::Idle;
};

// The program's one record.
TSession& Session();
