/*
 * Shows the devices of a network as a four-column grid that the user can read and copy but not
 * edit. Text arrives through SetCell, which adds rows as needed, while signal pictures are kept
 * apart from the items in m_pictures, keyed by row, and drawn by the delegate in place of the link
 * text. Both copy actions read the item texts, so a picture never reaches the clipboard. Opening
 * the menu stores its row in m_menuRow for the copy action that may follow.
 */
#include "steps/uDeviceTable.h"

#include "signal/uSignalHistory.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {
// Paints a row's signal picture over its link cell, left edge at the cell's
// left plus 2 pixels, when one is held.
class LinkDelegate : public QStyledItemDelegate {
public:
    // The table is also the delegate's parent and deletes it, so m_table stays valid for as long
    // as the delegate paints.
    explicit LinkDelegate(TDeviceTable* table) : QStyledItemDelegate(table), m_table(table) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt,
               const QModelIndex& index) const override
    {
        if (index.column() == TDeviceTable::colLink && m_table->HasSignalPicture(index.row())) {
            const QImage pic = m_table->SignalPicture(index.row());
            // The base colour goes down first because the picture need not cover the whole cell,
            // and the link text is not drawn beneath it.
            p->fillRect(opt.rect.adjusted(0, 1, 0, -1), m_table->palette().base());
            p->drawImage(opt.rect.topLeft() + QPoint(2, 0), pic);
            return;
        }
        QStyledItemDelegate::paint(p, opt, index);
    }

private:
    TDeviceTable* m_table;
};
} // namespace

TDeviceTable::TDeviceTable(QWidget* parent) : QTableWidget(parent)
{
    setColumnCount(4);
    setHorizontalHeaderLabels(HeaderLabels());
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(19);
    verticalHeader()->setMinimumSectionSize(1);
    setShowGrid(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the next control, not from cell to cell.
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeaderItem(colNumber)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setColumnWidth(colNumber, 30);
    setColumnWidth(colType, 70);
    setColumnWidth(colLink, 80);
    setItemDelegate(new LinkDelegate(this));

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("ListView1Menu"));
    m_copyAddress = m_menu->addAction(QStringLiteral("Копировать адрес"), this, [this] {
        QGuiApplication::clipboard()->setText(AddressText(m_menuRow));
    });
    m_copyAddress->setObjectName(QStringLiteral("CopyAddress"));
    m_copyTable = m_menu->addAction(QStringLiteral("Копировать таблицу"), this,
                                    [this] { QGuiApplication::clipboard()->setText(TableText()); });
    m_copyTable->setObjectName(QStringLiteral("CopyTable"));
    // Shown in the menu; the table takes the key itself (keyPressEvent).
    m_copyTable->setShortcut(QKeySequence::Copy);
    // The action belongs to the menu, so this context keeps it from taking the copy key while
    // another control of the window has the focus.
    m_copyTable->setShortcutContext(Qt::WidgetShortcut);
}

QStringList TDeviceTable::HeaderLabels() { return DeviceTableHeader(); }

QString TDeviceTable::AddressText(int row) const { return Cell(row, colAddress); }

QString TDeviceTable::TableText() const
{
    QStringList lines;
    QStringList header;
    for (int c = 0; c < columnCount(); ++c)
        header << horizontalHeaderItem(c)->text();
    lines << header.join(QLatin1Char('\t'));
    for (int r = 0; r < rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < columnCount(); ++c)
            // A tab or a line break in a cell would shift the spreadsheet's
            // columns; a cell from the device may read as a formula.
            cells << SpreadsheetText(Cell(r, c))
                         .replace(QLatin1Char('\t'), QLatin1Char(' '))
                         .replace(QLatin1Char('\n'), QLatin1Char(' '))
                         .replace(QLatin1Char('\r'), QLatin1Char(' '));
        lines << cells.join(QLatin1Char('\t'));
    }
    // The last line ends with a line break too: a table of two rows gives three lines, the
    // headings and two rows, each closed by one.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TDeviceTable::keyPressEvent(QKeyEvent* e)
{
    // The whole table, not only the current cell as a list view would.
    if (e->matches(QKeySequence::Copy)) {
        m_copyTable->trigger();
        e->accept();
        return;
    }
    QTableWidget::keyPressEvent(e);
}

void TDeviceTable::contextMenuEvent(QContextMenuEvent* e)
{
    // The global position is mapped to the viewport because indexAt expects viewport coordinates.
    const QModelIndex at = indexAt(viewport()->mapFromGlobal(e->globalPos()));
    // A click below the last row falls back to the current row. With no current row this is -1,
    // which disables copying the address, while copying the table stays possible.
    m_menuRow = at.isValid() ? at.row() : currentRow();
    m_copyAddress->setEnabled(m_menuRow >= 0 && !AddressText(m_menuRow).isEmpty());
    m_menu->popup(e->globalPos());
    e->accept();
}

bool TDeviceTable::EnsureRow(int row)
{
    // The rows are the session's record, which keeps to kMaxRows.
    if (row < 0)
        return false;
    // With 2 rows present, a request for row 4 appends rows 2, 3 and 4. Every new cell gets an
    // item at once, which is what lets SetCell use item() without a null check.
    while (rowCount() <= row) {
        const int r = rowCount();
        insertRow(r);
        for (int c = 0; c < columnCount(); ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(c == colNumber ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                  : Qt::AlignCenter);
            setItem(r, c, item);
        }
    }
    return true;
}

// A cell that does not exist reads as an empty string, just like a blank one, so callers need not
// check the range first.
QString TDeviceTable::Cell(int row, int column) const
{
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

// Writing past the end creates the row and those before it; a negative row is ignored. The column
// must be 0 to 3, since only those have items.
void TDeviceTable::SetCell(int row, int column, const QString& text)
{
    if (!EnsureRow(row))
        return;
    item(row, column)->setText(text);
}

void TDeviceTable::Clear()
{
    setUpdatesEnabled(false);
    setRowCount(0);
    setUpdatesEnabled(true);
}

void TDeviceTable::SetSignalPicture(int row, const QImage& picture, const QString& accessibleText)
{
    m_pictures.insert(row, picture);
    if (QTableWidgetItem* cell = item(row, colLink))
        cell->setData(Qt::AccessibleTextRole, accessibleText);
    // Only the link cell is repainted. A row that does not exist yet has no cell to repaint, but
    // its picture is held all the same.
    if (row < rowCount())
        viewport()->update(visualRect(model()->index(row, colLink)));
}

void TDeviceTable::ClearSignalPictures()
{
    // The accessible texts are taken back before the map is emptied, because its keys tell which
    // rows were given one.
    for (auto it = m_pictures.cbegin(); it != m_pictures.cend(); ++it)
        if (QTableWidgetItem* cell = item(it.key(), colLink))
            cell->setData(Qt::AccessibleTextRole, QVariant());
    m_pictures.clear();
    viewport()->update();
}

void TDeviceTable::LayoutColumns()
{
    // The viewport's width already leaves out a vertical scroll bar. At 400 pixels the address
    // column gets 400 - 30 - 70 - 80 = 220; at 200 only 20 would remain, so the minimum of 40
    // applies.
    const int rest =
        viewport()->width() - columnWidth(colNumber) - columnWidth(colType) - columnWidth(colLink);
    setColumnWidth(colAddress, qMax(40, rest));
}

void TDeviceTable::resizeEvent(QResizeEvent* e)
{
    QTableWidget::resizeEvent(e);
    LayoutColumns();
}
