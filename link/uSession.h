#pragma once
// What this run of the program has done with the base, for the commissioning
// report: the banner and how it was found, the line mode written and whether
// the base answered at it, when the network was last searched and its links
// last tested, and the engineer's remarks. Each fact is recorded where it
// happens; the record forgets only what a new attempt replaces. UI thread
// only.

#include "link/uCommand.h"
#include "platform/CPort.h"

#include <QString>
#include <optional>

// A port's four line parameters.
struct TLineMode {
    TBaudRate baud = br9600;
    int customBaud = 0; // the rate of brCustom
    TDataBits dataBits = dbEight;
    TStopBits stopBits = sbOneStopBit;
    TParityBits parity = prNone;

    bool operator==(const TLineMode& o) const
    {
        return baud == o.baud && (baud != brCustom || customBaud == o.customBaud) &&
               dataBits == o.dataBits && stopBits == o.stopBits && parity == o.parity;
    }
};
TLineMode LineModeOf(const TComPort& port);
// "19200 бод, 8 бит данных, без контроля чётности, 1 стоповый бит".
QString LineModeText(const TLineMode& mode);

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
    QString remarks; // typed for the last report, offered for the next

private:
    enum class Phase : unsigned char { Idle, Opening, AfterSearch, Settled };
    Phase m_phase = Phase::Idle;
};

// The program's one record.
TSession& Session();
