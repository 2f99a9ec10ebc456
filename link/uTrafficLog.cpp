#include "link/uTrafficLog.h"

#include <QDateTime>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

namespace {

constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

qint64 localOffsetMs() { return qint64(QDateTime::currentDateTime().offsetFromUtc()) * 1000; }

// Characters that QTextCursor::insertText turns into a block break (CR LF
// being one); a line from the device may hold a lone CR or LF.
int blockBreaks(const QString& text)
{
    int n = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == u'\n' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) {
            ++n;
            if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
                ++i;
        }
    }
    return n;
}

QTextCharFormat weight(bool bold)
{
    QTextCharFormat f;
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

} // namespace

TTrafficLog& TTrafficLog::instance()
{
    // Lives for the whole run, past the application object.
    static TTrafficLog* log = new TTrafficLog;
    return *log;
}

TTrafficLog::TTrafficLog() : m_doc(new QTextDocument(this)), m_offsetMs(localOffsetMs())
{
    m_doc->setUndoRedoEnabled(false);
    m_offsetAge.start();
}

void TTrafficLog::append(const QString& text, bool newParagraph, bool bold)
{
    m_pending.append({QDateTime::currentMSecsSinceEpoch() + m_offsetMs, text, newParagraph, bold});
    post();
}

void TTrafficLog::post()
{
    if (!m_commitPosted) {
        m_commitPosted = true;
        QMetaObject::invokeMethod(this, &TTrafficLog::commit, Qt::QueuedConnection);
    }
}

QTextDocument* TTrafficLog::document()
{
    commit();
    return m_doc;
}

QString TTrafficLog::cutMark(qsizetype length)
{
    return QStringLiteral(" … [строка обрезана, её длина %1; целиком — в журнале сеанса]")
        .arg(length);
}

void TTrafficLog::commit()
{
    m_commitPosted = false;
    if (m_pending.isEmpty() && (m_heldBack.isEmpty() || m_held))
        return;
    // Reading the zone's offset costs more than a line; a change of it (summer
    // time) shows within a second.
    if (!m_offsetAge.isValid() || m_offsetAge.elapsed() >= 1000) {
        m_offsetMs = localOffsetMs();
        m_offsetAge.start();
    }
    QList<TTrafficEntry> batch = std::move(m_pending);
    m_pending = {};
    // Whoever keeps the complete record gets every line whole, held or not.
    if (!batch.isEmpty())
        emit committed(batch);
    for (TTrafficEntry& e : batch) {
        if (e.text.size() > kMaximumShownLine) {
            qsizetype cut = kMaximumShownLine;
            if (e.text[cut - 1].isHighSurrogate())
                --cut;
            e.cutFrom = e.text.size();
            e.text.truncate(cut);
        }
    }
    if (m_held) {
        // Waiting for the document, the lines stay within its own bounds:
        // the oldest would be trimmed from it at once anyway.
        for (const TTrafficEntry& e : batch)
            m_heldBackChars += e.text.size() + 2;
        m_heldBack.append(std::move(batch));
        qsizetype drop = 0;
        while (drop < m_heldBack.size() - 1 &&
               (m_heldBackChars > kMaximumCharacters || m_heldBack.size() - drop > m_maximumLines))
            m_heldBackChars -= m_heldBack[drop++].text.size() + 2;
        m_heldBack.remove(0, drop);
        return;
    }
    if (!m_heldBack.isEmpty()) {
        batch = std::move(m_heldBack) + batch;
        m_heldBack = {};
        m_heldBackChars = 0;
    }

    // The same blocks and formats as appending line by line: a sent line gets
    // an empty line before it, both in bold; a line goes into a new block,
    // except into the one empty block of an empty document. A run of lines in
    // one style is one insertText, whose paragraph separators begin new
    // blocks in that style as insertBlock would.
    QTextCursor c(m_doc);
    c.beginEditBlock();
    c.movePosition(QTextCursor::End);
    const QTextBlock start = c.block();
    bool empty = m_doc->isEmpty() && m_doc->blockCount() == 1;
    int startState = start.userState();
    std::vector<int> states; // of each block begun, in order
    states.reserve(size_t(batch.size()) * 2);
    QString run;
    bool runBold = false;
    for (const TTrafficEntry& e : batch) {
        if (e.bold != runBold && !run.isEmpty()) {
            c.insertText(run, weight(runBold));
            run.clear();
        }
        runBold = e.bold;
        const int t = int(((e.localMs % kDayMs) + kDayMs) % kDayMs);
        if (e.newParagraph && !empty) {
            run += QChar::ParagraphSeparator;
            states.push_back(-1);
        }
        if (e.newParagraph || !empty) {
            run += QChar::ParagraphSeparator;
            states.push_back(t);
        } else {
            startState = t;
        }
        run += e.text;
        states.insert(states.end(), size_t(blockBreaks(e.text)), t);
        empty = empty && !e.newParagraph && e.text.isEmpty();
        if (e.cutFrom > 0) {
            c.insertText(run, weight(runBold));
            run.clear();
            QTextCharFormat mark = weight(runBold);
            mark.setFontItalic(true);
            mark.setProperty(kCutMarkProperty, true);
            c.insertText(cutMark(e.cutFrom), mark);
            empty = false;
        }
    }
    if (!run.isEmpty())
        c.insertText(run, weight(runBold));
    c.endEditBlock();

    QTextBlock b = start;
    b.setUserState(startState);
    for (const int s : states) {
        b = b.next();
        if (!b.isValid())
            break;
        b.setUserState(s);
    }
    trim();
}

void TTrafficLog::setHeld(bool held)
{
    m_held = held;
    if (!held && (!m_pending.isEmpty() || !m_heldBack.isEmpty()))
        post();
}

void TTrafficLog::setMaximumLines(int lines)
{
    m_maximumLines = std::max(1, lines);
    commit();
    trim();
}

void TTrafficLog::trim()
{
    const int count = m_doc->blockCount();
    const int characters = m_doc->characterCount();
    if ((count <= m_maximumLines && characters <= kMaximumCharacters) || m_held)
        return;
    // A slice at a time: removing from the front has every view and cursor
    // adjust, which should not happen for every line.
    int remove = 0;
    if (count > m_maximumLines)
        remove = count - m_maximumLines + m_maximumLines / 100;
    if (characters > kMaximumCharacters) {
        // The first block that starts where at most the bound less a slice
        // is left.
        const int from = characters - (kMaximumCharacters - kMaximumCharacters / 100);
        QTextBlock first = m_doc->findBlock(from);
        if (first.isValid() && first.position() < from)
            first = first.next();
        remove = std::max(remove, first.isValid() ? first.blockNumber() : count - 1);
    }
    remove = std::min(count - 1, remove);
    if (remove <= 0)
        return;
    const QTextBlock keep = m_doc->findBlockByNumber(remove);
    const int state = keep.userState();
    const QTextCharFormat mark = keep.charFormat();
    QTextCursor c(m_doc);
    c.beginEditBlock();
    c.setPosition(keep.position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    // The first block that remains takes over what the removed first block
    // carried: the mark of an empty line and the time.
    if (c.blockCharFormat() != mark)
        c.setBlockCharFormat(mark);
    c.endEditBlock();
    m_doc->firstBlock().setUserState(state);
}

int TTrafficLog::lineTime(const QTextBlock& block) { return block.userState(); }

QString TTrafficLog::timeText(int msOfDay)
{
    if (msOfDay < 0)
        return QString();
    return QTime::fromMSecsSinceStartOfDay(msOfDay).toString(QStringLiteral("HH:mm:ss.zzz"));
}
