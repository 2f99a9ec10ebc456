#pragma once
// The device table of the network step: row 0 the base, row N the subscriber
// numbered N; four columns (number, address, type, link). It shows the
// session's record of the table (Session().devices), row by row as the
// window's host is told of each change.

#include "link/uSession.h"

#include <QHash>
#include <QImage>
#include <QTableWidget>

class QAction;
class QMenu;

class TDeviceTable : public QTableWidget, public TDeviceRows {
    Q_OBJECT
public:
    explicit TDeviceTable(QWidget* parent = nullptr);

    // Appends empty rows until row exists.
    bool EnsureRow(int row);
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    void Clear(); // all rows, in one update

    // Signal-level pictures painted over the link column while polling runs;
    // a screen reader reads the cell as accessibleText (the level) instead of
    // the link state beneath.
    void SetSignalPicture(int row, const QImage& picture, const QString& accessibleText = {});
    void ClearSignalPictures();
    bool HasSignalPicture(int row) const { return m_pictures.contains(row); }
    QImage SignalPicture(int row) const { return m_pictures.value(row); }

    // The headings at rest (polling renames the link column meanwhile).
    static QStringList HeaderLabels();

    // Copying for a spreadsheet or a message: a row's address, or every row
    // tab-separated under the headings, a line each. Nothing the table shows
    // or sends changes.
    QString AddressText(int row) const;
    QString TableText() const;
    QMenu* CopyMenu() const { return m_menu; }
    QAction* CopyAddressAction() const { return m_copyAddress; }
    QAction* CopyTableAction() const { return m_copyTable; }

    // Re-lays the address column to take the width the others leave.
    void LayoutColumns();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QHash<int, QImage> m_pictures;
    QMenu* m_menu;
    QAction* m_copyAddress;
    QAction* m_copyTable;
    int m_menuRow = -1; // the row the menu was opened on
};
