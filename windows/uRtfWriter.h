#pragma once
#ifdef RFLINK_LINK_LIBRARY
#error "a gui header in the device link: it belongs to rflink_gui"
#endif
// Writes a text document as Rich Text Format: one paragraph per block, bold
// runs bold, one font. Text goes out as ANSI code page 1251 where it can and
// as \uN escapes otherwise, so Cyrillic survives any reader; control
// characters are escaped, so that whatever the device sent keeps the file
// valid.

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;
class QTextBlock;
class QTextDocument;

struct TRtfFont {
    QString family;
    qreal pointSize = 10;
    int charset = 204; // Cyrillic
};

// One line of the log as it is saved: taken from the document on the UI
// thread, written out on another.
struct TLogLine {
    QString text;
    bool bold = false;
    int time = -1; // ms since midnight, -1 for none
};
TLogLine TakeLogLine(const QTextBlock& block);
QList<TLogLine> TakeLogLines(const QTextDocument& doc);

// False when the device refused a write.
bool WriteRtf(const QTextDocument& doc, const TRtfFont& font, QIODevice& out);
bool WriteRtf(const QList<TLogLine>& lines, const TRtfFont& font, QIODevice& out);
// Plain UTF-8 text, a line per line of the log with its time and direction
// ("09:45:21.123 > GETVER", "09:45:21.140 < reply"); empty lines stay empty.
bool WritePlainWithTimes(const QList<TLogLine>& lines, QIODevice& out);
QByteArray DocumentToRtf(const QTextDocument& doc, const TRtfFont& font);

// The RTF form of a run of text, escapes included (exposed for tests).
QByteArray RtfEscape(QStringView text);
