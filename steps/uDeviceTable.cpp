#include "steps/uDeviceTable.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {
// Paints a row's signal picture over its link cell, left edge at the cell's
// left plus 2 pixels, when one is held.
class LinkDelegate : public QStyledItemDelegate {
public:
    explicit LinkDelegate(TDeviceTable* table) : QStyledItemDelegate(table), m_table(table) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt,
               const QModelIndex& index) const override
    {
        if (index.column() == TDeviceTable::colLink && m_table->HasSignalPicture(index.row())) {
            const QImage pic = m_table->SignalPicture(index.row());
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
    setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Сетевой адрес"),
                               QStringLiteral("Тип"), QStringLiteral("Соединение")});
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
}

bool TDeviceTable::EnsureRow(int row)
{
    if (row < 0 || row >= kMaxRows)
        return false;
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

QString TDeviceTable::Cell(int row, int column) const
{
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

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
    if (row < rowCount())
        viewport()->update(visualRect(model()->index(row, colLink)));
}

void TDeviceTable::ClearSignalPictures()
{
    for (auto it = m_pictures.cbegin(); it != m_pictures.cend(); ++it)
        if (QTableWidgetItem* cell = item(it.key(), colLink))
            cell->setData(Qt::AccessibleTextRole, QVariant());
    m_pictures.clear();
    viewport()->update();
}

void TDeviceTable::LayoutColumns()
{
    const int rest =
        viewport()->width() - columnWidth(colNumber) - columnWidth(colType) - columnWidth(colLink);
    setColumnWidth(colAddress, qMax(40, rest));
}

void TDeviceTable::resizeEvent(QResizeEvent* e)
{
    QTableWidget::resizeEvent(e);
    LayoutColumns();
}
