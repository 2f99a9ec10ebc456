#pragma once
// The traffic log: every line said to and heard from the base, in one
// rich-text document for the run. Traced lines are gathered and go into the
// document together, in one edit per pass of the event loop, so that a burst
// of replies is one change for views and cursors instead of one per line.
// The document keeps the most recent lines only, bounded by their count and
// by their characters, and shows a very long line cut, with a mark; every
// line is also handed on whole as it is logged to whoever keeps the complete
// record (the session log file).

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTextFormat>

class QTextBlock;
class QTextDocument;

struct TTrafficEntry {
    // Local date and time in milliseconds, counted from 1970-01-01 00:00 as
    // if the local clock were UTC.
    qint64 localMs = 0;
    QString text;
    bool newParagraph = false;
    bool bold = false;
    // The length of the line as it came when the text is cut, else 0.
    qsizetype cutFrom = 0;
    bool sent() const { return newParagraph || bold; }
};

class TTrafficLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultMaximumLines = 100000;
    // Characters the document keeps at most, whatever the lines' length: a
    // device sending its longest lines without pause must not make the
    // window's memory grow by gigabytes (nor the document pass the 2^31
    // characters that its views can count).
    static constexpr int kMaximumCharacters = 16 * 1024 * 1024;
    // A line longer than this is shown cut, ending in the cut mark.
    static constexpr int kMaximumShownLine = 4096;
    // The char format property that marks the text added after a cut line
    // (it is not the device's).
    static constexpr int kCutMarkProperty = QTextFormat::UserProperty + 1;

    static TTrafficLog& instance();

    void append(const QString& text, bool newParagraph, bool bold);
    // The document with every line appended so far: pending lines go in first.
    QTextDocument* document();
    // Moves the pending lines into the document in one edit. Runs by itself
    // in the pass of the event loop after an append.
    void commit();

    // While held, lines gather and the document stays as it is (a save
    // reads it between passes of the event loop); released, they go in.
    void setHeld(bool held);

    // Lines (blocks) the document keeps; beyond it the oldest go, a small
    // slice at a time, so that the count stays between 99 % and 100 % of it.
    int maximumLines() const { return m_maximumLines; }
    void setMaximumLines(int lines);

    // Time of day of a block's line in milliseconds since local midnight; -1
    // for a block without one (the empty line before a sent line).
    static int lineTime(const QTextBlock& block);
    static QString timeText(int msOfDay); // "HH:mm:ss.zzz"
    // What the document shows after a line cut from `length` characters.
    static QString cutMark(qsizetype length);

signals:
    // Each batch as it goes into the document.
    void committed(const QList<TTrafficEntry>& entries);

private:
    TTrafficLog();
    void trim();
    void post();
    QTextDocument* m_doc;
    QList<TTrafficEntry> m_pending;
    // Lines handed on already and waiting for the document to be released,
    // cut as they are shown.
    QList<TTrafficEntry> m_heldBack;
    qsizetype m_heldBackChars = 0;
    qint64 m_offsetMs = 0;
    QElapsedTimer m_offsetAge;
    bool m_commitPosted = false;
    bool m_held = false;
    int m_maximumLines = kDefaultMaximumLines;
};
