/*
 * Turns log lines into RTF or plain UTF-8 bytes and writes them to a QIODevice. The lines come
 * either straight from a QTextDocument or from TLogLine copies that TakeLogLines made of it
 * earlier, so the list writers never touch the document. The writers append to the one buffer
 * inside Output, which passes it on in pieces of about 64 KiB and remembers a refused write. The
 * success of a save is therefore known only from the last flush().
 */
#include "windows/uRtfWriter.h"

#include "link/uTrafficLog.h"

#include <QBuffer>
#include <QIODevice>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <cmath>
#include <unordered_map>

namespace {

// Unicode -> code page 1251 for the upper half; the lower half is ASCII.
const std::unordered_map<char16_t, uchar>& cp1251Table()
{
    static const std::unordered_map<char16_t, uchar> table = [] {
        std::unordered_map<char16_t, uchar> t;
        QStringDecoder dec("windows-1251");
        if (!dec.isValid())
            return t;
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char byte = char(b);
            const QString u = dec.decode(QByteArrayView(&byte, 1));
            if (u.size() == 1 && u[0] != QChar::ReplacementCharacter)
                t.emplace(u[0].unicode(), uchar(b));
        }
        return t;
    }();
    return table;
}

void appendHex(QByteArray& out, uchar b)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\'";
    out += digits[b >> 4];
    out += digits[b & 15];
}

void appendEscaped(QByteArray& out, QStringView text)
{
    const auto& table = cp1251Table();
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(c);
        } else if (c == u'\t') {
            // The space ends the control word and is swallowed by the reader; without it a letter
            // that follows would become part of the word.
            out += "\\tab ";
        } else if (c == 0x2028) {
            // U+2028 is how Qt marks a line break inside one block.
            out += "\\line ";
        } else if (c < 0x20 || c == 0x7F) {
            appendHex(out, uchar(c));
        } else if (c < 0x80) {
            out += char(c);
        } else if (auto it = table.find(c); it != table.end()) {
            appendHex(out, it->second);
        } else {
            // Signed 16-bit, one escape per UTF-16 unit; "?" for readers
            // that skip \u (\uc1).
            out += "\\u";
            out += QByteArray::number(int(qint16(c)));
            out += '?';
        }
    }
}

bool fragmentBold(const QTextCharFormat& f) { return f.fontWeight() >= QFont::DemiBold; }

class Output {
public:
    explicit Output(QIODevice& dev) : m_dev(dev) { m_buf.reserve(kChunk + 1024); }
    QByteArray& buf() { return m_buf; }
    void maybeFlush()
    {
        if (m_buf.size() >= kChunk)
            flush();
    }
    // A short write counts as a failure. After one nothing more is sent, but the buffer is still
    // emptied, so a long log doesn't pile up in memory.
    bool flush()
    {
        if (m_ok && !m_buf.isEmpty() && m_dev.write(m_buf) != m_buf.size())
            m_ok = false;
        m_buf.clear();
        return m_ok;
    }
    bool ok() const { return m_ok; }

private:
    static constexpr qsizetype kChunk = qsizetype(64) * 1024;
    QIODevice& m_dev;
    QByteArray m_buf;
    bool m_ok = true;
};

void writeRtfHeader(QByteArray& out, const TRtfFont& font)
{
    // RTF counts font size in half points: 10 pt gives 20. The floor of 2 also covers the negative
    // size Qt reports for a font set in pixels.
    const int halfPoints = std::max(2, int(std::lround(font.pointSize * 2)));
    out += "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fnil\\fcharset";
    out += QByteArray::number(font.charset);
    out += ' ';
    // The family name is escaped like any text, since a brace in it would break the group.
    appendEscaped(out, font.family);
    out += ";}}\r\n{\\*\\generator RFLinkSetup;}\\viewkind4\\uc1\\pard\\plain\\f0\\fs";
    out += QByteArray::number(halfPoints);
    out += ' ';
}

} // namespace

QByteArray RtfEscape(QStringView text)
{
    QByteArray out;
    appendEscaped(out, text);
    return out;
}

TLogLine TakeLogLine(const QTextBlock& b)
{
    // A line of the log is in one style; an empty one carries it on its mark.
    const QTextBlock::iterator it = b.begin();
    const QTextCharFormat f = it.atEnd() ? b.charFormat() : it.fragment().charFormat();
    return {b.text(), fragmentBold(f), TTrafficLog::lineTime(b)};
}

QList<TLogLine> TakeLogLines(const QTextDocument& doc)
{
    QList<TLogLine> out;
    out.reserve(doc.blockCount());
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        out.append(TakeLogLine(b));
    return out;
}

// \par goes between lines, not after the last, so no extra empty paragraph appears at the end.
// Bold starts off, matching the \plain in the header, and a switch is written only when a line
// differs from the one before.
bool WriteRtf(const QList<TLogLine>& lines, const TRtfFont& font, QIODevice& dev)
{
    Output o(dev);
    QByteArray& out = o.buf();
    writeRtfHeader(out, font);
    bool bold = false;
    bool first = true;
    for (const TLogLine& l : lines) {
        if (!first)
            out += "\\par\r\n";
        first = false;
        if (l.bold != bold) {
            out += l.bold ? "\\b " : "\\b0 ";
            bold = l.bold;
        }
        appendEscaped(out, l.text);
        o.maybeFlush();
    }
    out += "}\r\n";
    return o.flush();
}

bool WritePlainWithTimes(const QList<TLogLine>& lines, QIODevice& dev)
{
    Output o(dev);
    QByteArray& out = o.buf();
    for (const TLogLine& l : lines) {
        if (!l.text.isEmpty()) {
            out += TTrafficLog::timeText(l.time).toLatin1();
            out += l.bold ? " > " : " < ";
            out += l.text.toUtf8();
        }
        out += '\n';
        o.maybeFlush();
    }
    return o.flush();
}

// Unlike the list version this walks the fragments of each block, so a line of mixed weight keeps
// its bold parts.
bool WriteRtf(const QTextDocument& doc, const TRtfFont& font, QIODevice& dev)
{
    Output o(dev);
    QByteArray& out = o.buf();
    writeRtfHeader(out, font);

    bool bold = false;
    auto setBold = [&](bool on) {
        if (on == bold)
            return;
        out += on ? "\\b " : "\\b0 ";
        bold = on;
    };
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b != doc.begin())
            out += "\\par\r\n";
        QTextBlock::iterator it = b.begin();
        // An empty line carries the style it was written in on its mark.
        if (it.atEnd())
            setBold(fragmentBold(b.charFormat()));
        for (; !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid())
                continue;
            setBold(fragmentBold(f.charFormat()));
            appendEscaped(out, f.text());
        }
        o.maybeFlush();
    }
    // Closes the group opened by the header; the text is not valid RTF without it.
    out += "}\r\n";
    return o.flush();
}

QByteArray DocumentToRtf(const QTextDocument& doc, const TRtfFont& font)
{
    // Declared before the buffer, which keeps a pointer to it and is destroyed first.
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    WriteRtf(doc, font, buf);
    return bytes;
}
