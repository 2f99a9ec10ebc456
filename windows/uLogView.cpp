/*
 * Shows the log's text with two painted side columns, which sit in the viewport's margins and so
 * share its vertical coordinates. Switching a column or resizing the view recomputes the margins
 * and then places the columns in them. Scrolling and repainting of the text arrive through
 * updateRequest and are passed on to the visible columns, whose paint events come back to
 * paintGutter. That walks the blocks in sight and takes times and hex from the document on each
 * paint, so nothing is cached that could go stale.
 */
#include "windows/uLogView.h"

#include "link/uCommand.h"
#include "link/uTrafficLog.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTextBlock>
#include <QToolTip>

// Only forwards its painting: the block geometry needed is protected in QPlainTextEdit, so the
// view has to do the drawing.
class TLogView::Gutter : public QWidget {
public:
    Gutter(TLogView* view) : QWidget(view), m_view(view) {}

protected:
    void paintEvent(QPaintEvent* e) override { m_view->paintGutter(this, e); }

private:
    TLogView* m_view;
};

namespace {

// Direction is read from the font weight of the line's first fragment: DemiBold or heavier counts
// as sent. Changing the log's weights would therefore change which lines get hex.
bool isReceived(const QTextBlock& block)
{
    QTextBlock::iterator it = block.begin();
    const QTextCharFormat f = it.atEnd() ? block.charFormat() : it.fragment().charFormat();
    return f.fontWeight() < QFont::DemiBold;
}

} // namespace

TLogView::TLogView(QWidget* parent)
    : QPlainTextEdit(parent), m_timesGutter(new Gutter(this)), m_hexGutter(new Gutter(this))
{
    m_timesGutter->setObjectName(QStringLiteral("TimesColumn"));
    m_hexGutter->setObjectName(QStringLiteral("HexColumn"));
    m_timesGutter->hide();
    m_hexGutter->hide();
    connect(this, &QPlainTextEdit::updateRequest, this, &TLogView::updateGutters);
}

void TLogView::setShowTimes(bool on)
{
    m_times = on;
    m_timesGutter->setVisible(on);
    updateMargins();
}

void TLogView::setShowHex(bool on)
{
    m_hex = on;
    m_hexGutter->setVisible(on);
    updateMargins();
}

int TLogView::timesWidth() const
{
    // Zero when switched off, which closes the margin as well. The 10 extra pixels leave a gap
    // beside the text.
    return m_times ? fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 10 : 0;
}

int TLogView::hexWidth() const
{
    return m_hex ? fontMetrics().horizontalAdvance(QStringLiteral("00 ")) * kHexBytesPerRow +
                       fontMetrics().horizontalAdvance(QStringLiteral("…")) + 10
                 : 0;
}

void TLogView::updateMargins()
{
    // Must come before the geometry is read, since new margins move and resize the viewport.
    setViewportMargins(timesWidth(), 0, hexWidth(), 0);
    // The columns take the margins on either side of the text, the hex one
    // between the text and the scroll bar.
    const QRect vp = viewport()->geometry();
    m_timesGutter->setGeometry(vp.left() - timesWidth(), vp.top(), timesWidth(), vp.height());
    // QRect::right() is the last column inside the viewport, hence the + 1.
    m_hexGutter->setGeometry(vp.right() + 1, vp.top(), hexWidth(), vp.height());
    m_timesGutter->update();
    m_hexGutter->update();
}

void TLogView::resizeEvent(QResizeEvent* e)
{
    QPlainTextEdit::resizeEvent(e);
    updateMargins();
}

void TLogView::updateGutters(const QRect& rect, int dy)
{
    for (Gutter* g : {m_timesGutter, m_hexGutter}) {
        if (!g->isVisible())
            continue;
        // A scroll moves the pixels already painted and repaints just the strip uncovered; without
        // one, the rows that changed in the text are repainted.
        if (dy)
            g->scroll(0, dy);
        else
            g->update(0, rect.y(), g->width(), rect.height());
    }
}

QString TLogView::HexOf(const QTextBlock& block)
{
    // A block's length counts its separator, so an empty line has length 1.
    if (block.length() <= 1 || !isReceived(block))
        return QString();
    // The bytes the device sent: a cut line's mark is not among them.
    QString text;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        if (!it.fragment().charFormat().hasProperty(TTrafficLog::kCutMarkProperty))
            text += it.fragment().text();
    const QByteArray bytes = ToWire(text);
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QStringList TLogView::HexRows(const QString& hex, int rows)
{
    QStringList out;
    // A row takes 48 characters, of which 47 are copied, dropping the space after its last byte.
    const int rowChars = kHexBytesPerRow * 3; // "00 " per byte
    for (qsizetype at = 0; at < hex.size() && out.size() < rows; at += rowChars)
        out << hex.mid(at, rowChars - 1);
    // n bytes make 3n - 1 characters, hence the + 1. 20 bytes in one row: 48 < 60, so the mark is
    // added; exactly 16 bytes: 48 < 48 fails and the row stays as it is.
    if (!out.isEmpty() && qsizetype(out.size()) * rowChars < hex.size() + 1)
        out.last() += QStringLiteral("…");
    return out;
}

void TLogView::paintGutter(Gutter* g, QPaintEvent* e)
{
    QPainter p(g);
    p.fillRect(e->rect(), palette().color(QPalette::AlternateBase));
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.setFont(font());
    const int lineHeight = fontMetrics().height();
    const bool times = g == m_timesGutter;
    QTextBlock block = firstVisibleBlock();
    // The content offset turns document coordinates into the viewport's, which are also the
    // column's.
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    while (block.isValid() && top <= e->rect().bottom()) {
        const qreal height = blockBoundingRect(block).height();
        if (block.isVisible() && top + height >= e->rect().top()) {
            if (times) {
                const QString t = TTrafficLog::timeText(TTrafficLog::lineTime(block));
                if (!t.isEmpty())
                    p.drawText(QRectF(0, top, g->width() - 5, lineHeight), Qt::AlignRight, t);
            } else {
                const QStringList rows =
                    HexRows(HexOf(block), std::max(1, int(height) / std::max(1, lineHeight)));
                for (int i = 0; i < rows.size(); ++i)
                    p.drawText(QRectF(5, top + i * lineHeight, g->width() - 5, lineHeight),
                               Qt::AlignLeft, rows[i]);
            }
        }
        // Blocks that were not drawn advance the position too, or the later rows would slip out of
        // line with the text.
        top += height;
        block = block.next();
    }
}

bool TLogView::event(QEvent* e)
{
    // The hex column shows the whole of a long line in a tip.
    if (e->type() == QEvent::ToolTip && m_hex) {
        auto* he = static_cast<QHelpEvent*>(e);
        if (m_hexGutter->geometry().contains(he->pos())) {
            const QPoint at = viewport()->mapFrom(this, he->pos());
            // Only the height of the pointer matters: x is set to 0 because the pointer is outside
            // the text, over the column.
            const QTextBlock block = cursorForPosition(QPoint(0, at.y())).block();
            const QString hex = HexOf(block);
            if (!hex.isEmpty())
                QToolTip::showText(he->globalPos(), hex, this);
            else
                QToolTip::hideText();
            return true;
        }
    }
    return QPlainTextEdit::event(e);
}
