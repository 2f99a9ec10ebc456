#pragma once
// The signal history: every signal reply that polling receives, and every
// poll that went unanswered, per subscriber, kept for the session in memory.
// Widget-free, so that any front end and the commissioning report can read
// it. One recorder serves the program (SignalHistory()); it is fed on the UI
// thread by the polling steps and the signal-reply handler and read there.
//
// Feeding, in the order polling produces it:
//   BeginRun()                 a polling run starts (its line is drawn apart
//                              from the previous run's)
//   BeginPoll(row, address, t) a request went out to this table row
//   RecordReply(row, address, level, t)
//                              a reply for this row came (level or no link);
//                              it answers the open poll if that was for the
//                              same subscriber
//   EndPoll(t)                 the open poll's wait is over; unanswered, it
//                              becomes a "no answer" sample at t
// A poll that is neither answered nor ended (polling stopped or failed in
// its wait) is dropped by the next BeginPoll: its wait was cut short.
//
// Bound: per subscriber the samples of the last kKeepMs (24 h) before its
// newest one, and never more than kMaxSamples; older ones are dropped as new
// ones come. The statistics run since the last Reset() (or since the
// subscriber's first sample) and do not forget what the bound drops.

#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

class QIODevice;

enum class TSignalStatus : quint8 {
    Ok,      // a level in dB
    NoLink,  // the base answered that it has no link to the subscriber
    NoAnswer // no reply within the poll's wait
};

// One sample; 16 bytes.
struct TSignalSample {
    qint64 msecs = 0; // wall-clock time, milliseconds since the epoch (UTC)
    qint32 level = 0; // dB; meaningful for Ok only
    TSignalStatus status = TSignalStatus::Ok;
    quint16 run = 0; // the polling run it belongs to
};

// A subscriber's statistics since the last reset. Levels are over Ok samples.
struct TSignalStats {
    int row = 0;                       // the device table row, the subscriber's number
    QString address;                   // as the device table shows it
    std::optional<TSignalSample> last; // the newest sample of any status (not reset)
    std::optional<int> min;
    std::optional<int> max; // also the best level since the reset
    std::optional<double> mean;
    int levels = 0;   // Ok samples counted
    int answered = 0; // polls answered by a reply (a level or no link)
    int asked = 0;    // polls that ran their wait, or were answered
    qint64 sinceMsecs = 0;
    // Share of the polls asked that went unanswered; none before the first poll.
    std::optional<double> lossPercent() const;
};

enum class TSignalTrend { Unknown, Rising, Falling, Steady };

// The export of a signal history: every sample of every subscriber, oldest
// first, as CSV. A header line, then
// "time;local time;number;address;level;status": the time in ISO 8601 to the
// millisecond with the zone's offset, the same local time as a spreadsheet
// reads a date and time ("2027-01-02 05:26:03.019"), the level a plain
// number and empty unless the status is "ok", the status "ok", "no-link" or
// "no-answer". UTF-8 with a byte-order mark, ';' between fields and CR LF
// after each line, as spreadsheets in a Russian locale expect. A text cell
// that a spreadsheet would run as a formula is written as text.
class TSignalCsv {
public:
    // False when a write did not take everything.
    bool Write(QIODevice& out) const;
    // Into a file, replaced as a whole (a temporary file renamed over it) so
    // that a failed write leaves an earlier file intact; error says why in
    // Russian.
    bool Save(const QString& path, QString* error = nullptr) const;

private:
    friend class TSignalHistory;
    struct Subscriber {
        int row = 0;
        QByteArray address; // the cell as written
        std::vector<TSignalSample> samples;
    };
    std::vector<Subscriber> m_subs;
};

class TSignalHistory : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kKeepMs = 24LL * 60 * 60 * 1000;
    static constexpr int kMaxSamples = 1'000'000; // per subscriber, about 16 MB
    static qint64 Now();                          // the clock the program feeds in

    explicit TSignalHistory(QObject* parent = nullptr);

    // --- feeding (UI thread)
    void BeginRun();
    void BeginPoll(int row, const QString& address, qint64 msecs);
    void RecordReply(int row, const QString& address, std::optional<int> level, qint64 msecs);
    void EndPoll(qint64 msecs);

    // Statistics start afresh for every subscriber; the samples stay.
    void Reset(qint64 msecs);
    // Forgets everything, subscribers included (a new session).
    void Clear();

    // --- reading
    // Subscribers (a table row with its address) in the order they were first
    // polled or heard of; an index stays valid until Clear().
    int SubscriberCount() const { return int(m_subs.size()); }
    int IndexOf(int row, const QString& address) const; // -1 when unknown
    const std::deque<TSignalSample>& Samples(int index) const { return m_subs[index].samples; }
    TSignalStats Stats(int index) const { return m_subs[index].stats; }
    // When the statistics were last reset; 0 before the first reset.
    qint64 ResetMsecs() const { return m_resetMsecs; }
    // Grows with every change, so a reader can tell whether to redraw.
    quint64 Revision() const { return m_revision; }

    // Every sample of every subscriber as the export writes it, copied in one
    // go (a few milliseconds for a day's samples), so that the file can be
    // written on another thread while polling goes on.
    TSignalCsv Csv() const;
    // The same written at once.
    bool WriteCsv(QIODevice& out) const;
    bool SaveCsv(const QString& path, QString* error = nullptr) const;

    // The way the subscriber's level went over the windowMs before msecs: a
    // least-squares line through its levels changes by 1.5 dB or more. Unknown
    // with fewer than two levels in the window.
    static TSignalTrend Trend(const std::deque<TSignalSample>& samples, qint64 msecs,
                              qint64 windowMs = 5000);

signals:
    void recorded(int index); // a sample was added to this subscriber
    void statsReset();

private:
    struct Subscriber {
        std::deque<TSignalSample> samples;
        TSignalStats stats;
        double levelSum = 0;
    };
    struct OpenPoll {
        int index = 0;
        bool answered = false;
    };

    int ensure(int row, const QString& address, qint64 msecs);
    void append(int index, TSignalSample sample);

    std::deque<Subscriber> m_subs;
    std::optional<OpenPoll> m_poll;
    quint16 m_run = 0;
    qint64 m_resetMsecs = 0;
    quint64 m_revision = 0;
};

// The program's one recorder.
TSignalHistory& SignalHistory();

// Text of a status in the exported file.
QString SignalStatusName(TSignalStatus status);

// A cell's text as a spreadsheet should take it: a text that it would run as
// a formula (one that begins with = + - @, a tab or a carriage return) gets a
// leading apostrophe, which makes it text. A plain number and a lone dash
// are no formula and stay as they are.
QString SpreadsheetText(const QString& cell);
