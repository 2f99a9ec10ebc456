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
#include <QString>

class QIODevice;
class QTextDocument;

struct TRtfFont {
    QString family;
    qreal pointSize = 10;
    int charset = 204; // Cyrillic
};

// False when the device refused a write.
bool WriteRtf(const QTextDocument& doc, const TRtfFont& font, QIODevice& out);
QByteArray DocumentToRtf(const QTextDocument& doc, const TRtfFont& font);

// The RTF form of a run of text, escapes included (exposed for tests).
QByteArray RtfEscape(QStringView text);
