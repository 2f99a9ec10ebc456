#pragma once
// The traffic log and its terminal view as the program had them before lines
// were gathered per pass, drawn at a bounded rate and trimmed, kept here so
// that the benchmarks measure that code path beside the present one: each line
// its own cursor and edit, nothing trimmed, the view laying out, scrolling
// and repainting in every pass that appended anything.

#include <QMainWindow>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <functional>

namespace before {

// The log as it was: each line its own cursor and edit, nothing trimmed.
inline QTextDocument& doc()
{
    static QTextDocument* d = [] {
        auto* x = new QTextDocument;
        x->setUndoRedoEnabled(false);
        return x;
    }();
    return *d;
}

inline void TraceToTerminal(const QString& text, bool newParagraph, bool bold)
{
    QTextDocument& d = doc();
    QTextCursor c(&d);
    c.beginEditBlock();
    c.movePosition(QTextCursor::End);
    QTextCharFormat fmt;
    fmt.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    bool empty = d.isEmpty() && d.blockCount() == 1;
    if (newParagraph) {
        if (!empty)
            c.insertBlock(QTextBlockFormat(), fmt);
        empty = false;
    }
    if (!empty)
        c.insertBlock(QTextBlockFormat(), fmt);
    c.insertText(text, fmt);
    c.endEditBlock();
}

// The view's layout as it was: changes handed on in the next pass of the
// event loop (a zero timer), so every pass that appended anything laid out,
// scrolled and repainted.
class Layout : public QPlainTextDocumentLayout {
public:
    explicit Layout(QTextDocument* d) : QPlainTextDocumentLayout(d)
    {
        m_flush.setSingleShot(true);
        m_flush.setInterval(0);
        QObject::connect(&m_flush, &QTimer::timeout, this, [this] { flush(); });
    }
    void setHeld(bool held)
    {
        m_held = held;
        if (!held && m_start >= 0 && !m_flush.isActive())
            m_flush.start();
    }
    std::function<void()> afterFlush;
    void flush()
    {
        if (m_start < 0)
            return;
        const int length = document()->characterCount();
        const int from = std::min(m_start, length);
        const int removed = m_oldEnd - m_start;
        const int added = std::clamp(m_newEnd, from, length) - from;
        m_start = -1;
        QPlainTextDocumentLayout::documentChanged(from, removed, added);
        if (afterFlush)
            afterFlush();
    }

protected:
    void documentChanged(int from, int removed, int added) override
    {
        const int end = from + removed;
        if (m_start < 0) {
            m_start = from;
            m_oldEnd = end;
            m_newEnd = from + added;
        } else {
            m_oldEnd += std::max(0, end - m_newEnd);
            m_newEnd = std::max(m_newEnd, end) + (added - removed);
            m_start = std::min(m_start, from);
        }
        if (removed > 0)
            flush();
        else if (!m_held && !m_flush.isActive())
            m_flush.start();
    }

private:
    QTimer m_flush;
    bool m_held = true;
    int m_start = -1;
    int m_oldEnd = 0;
    int m_newEnd = 0;
};

// The terminal's log view as it was, in a window of the terminal's size.
class Terminal : public QMainWindow {
public:
    Terminal()
    {
        layout = new Layout(&doc());
        doc().setDocumentLayout(layout);
        view = new QPlainTextEdit(this);
        view->setDocument(&doc());
        view->setReadOnly(true);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setWordWrapMode(QTextOption::WrapAnywhere);
        view->setUndoRedoEnabled(false);
        keepCaretOnAppend();
        setCentralWidget(view);
        resize(516, 307 + 72);
        layout->afterFlush = [this] {
            if (!isVisible())
                return;
            QTextCursor c = view->textCursor();
            c.movePosition(QTextCursor::End);
            view->setTextCursor(c);
            keepCaretOnAppend();
            view->ensureCursorVisible();
        };
    }
    void keepCaretOnAppend()
    {
        QTextCursor c = view->textCursor();
        if (!c.keepPositionOnInsert()) {
            c.setKeepPositionOnInsert(true);
            view->setTextCursor(c);
        }
    }
    void showNow()
    {
        show();
        layout->setHeld(false);
        layout->flush();
    }
    QPlainTextEdit* view;
    Layout* layout;
};

} // namespace before
