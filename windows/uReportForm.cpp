/*
 * Asks for remarks, then for a file, and writes the session's report into it.
 * SaveReportInteractively drives both dialogs and hands the path and format to SaveReportTo, which
 * gathers the data afresh and shows the outcome in a message box. The remarks travel through
 * Session() rather than as an argument, so they have to be stored there before the data is
 * gathered. Form1 and its ComPort must exist by then, as CollectReportData dereferences both.
 */
#include "windows/uReportForm.h"

#include "app/Unit1.h"
#include "ui/uDialogs.h"
#include "windows/uTerm.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kPdfFilter = QStringLiteral("Документ PDF (*.pdf)");
const QString kHtmlFilter = QStringLiteral("Страница HTML (*.html *.htm)");

} // namespace

TfReport::TfReport(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fReport"));
    setWindowTitle(QStringLiteral("Сохранить отчёт"));
    auto* v = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Примечания (объект, место, исполнитель):"), this);
    label->setObjectName(QStringLiteral("Label1"));
    v->addWidget(label);
    eRemarks = new QPlainTextEdit(this);
    eRemarks->setObjectName(QStringLiteral("eRemarks"));
    // Tab moves on to the buttons instead of typing a tab into the remarks. Enter still starts a
    // new line there, although bbSave is the default button.
    eRemarks->setTabChangesFocus(true);
    eRemarks->setAccessibleName(QStringLiteral("Примечания"));
    label->setBuddy(eRemarks);
    v->addWidget(eRemarks, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Сохранить…"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbSave->setDefault(true);
    bbCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    row->addWidget(bbSave);
    row->addWidget(bbCancel);
    v->addLayout(row);
    connect(bbSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, 220);
}

TReportData CollectReportData()
{
    return SessionReportData(*Form1->ComPort, QStringLiteral("RFLinkSetup"));
}

bool SaveReportTo(const QString& path, TReportFormat format)
{
    QString error;
    if (SaveReport(CollectReportData(), path, format, &error)) {
        ShowInfo(QStringLiteral("Отчёт сохранён"));
        return true;
    }
    ShowWarning(QStringLiteral("Не удалось сохранить отчёт в файл \"%1\".\r\nПричина: %2.")
                    .arg(QDir::toNativeSeparators(path), error));
    return false;
}

void SaveReportInteractively(QWidget* parent)
{
    TfReport form(parent);
    form.eRemarks->setPlainText(Session().remarks);
    if (form.exec() != QDialog::Accepted)
        return;
    // Stored as soon as this step is accepted, so cancelling the file dialog below does not lose
    // the text.
    Session().remarks = form.eRemarks->toPlainText();

    TLogSaveDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ReportSaveDialog"));
    dialog.setWindowTitle(QStringLiteral("Сохранить отчёт"));
    dialog.setNameFilters({kPdfFilter, kHtmlFilter});
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // The name follows the type picked, so that the file is what it says.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& f) {
        const bool html = f == kHtmlFilter;
        const TReportFormat wanted = html ? TReportFormat::Html : TReportFormat::Pdf;
        const QString suffix = html ? QStringLiteral("html") : QStringLiteral("pdf");
        dialog.setDefaultSuffix(suffix);
        const QStringList typed = dialog.selectedFiles();
        // A name whose suffix names no format yields wanted and is left alone; only one that
        // contradicts the new type is renamed. With HTML picked, "site.1.pdf" becomes
        // "site.1.html", since completeBaseName drops just the last suffix.
        if (!typed.isEmpty() && ReportFormatFor(typed.first(), wanted) != wanted)
            dialog.selectFile(QFileInfo(typed.first()).completeBaseName() + QLatin1Char('.') +
                              suffix);
    });
    dialog.selectFile(
        QStringLiteral("report-%1.pdf")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const TReportFormat chosen =
        dialog.selectedNameFilter() == kHtmlFilter ? TReportFormat::Html : TReportFormat::Pdf;
    const QString path = dialog.selectedFiles().first();
    // The suffix wins over the type picked: "a.html" typed under the PDF type is written as HTML.
    SaveReportTo(path, ReportFormatFor(path, chosen));
}

void TForm1::N9Click() { SaveReportInteractively(this); }

// Only builds the button and draws its icon; connecting the click is left to the caller.
QToolButton* MakeReportButton(QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("sbReport"));
    b->setFixedSize(27, 27);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setToolTip(QStringLiteral("Сохранить отчёт"));
    b->setAccessibleName(QStringLiteral("Сохранить отчёт"));
    // A page with its lines of text.
    QPixmap pm(19, 19);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawRect(3, 1, 12, 16);
    // y takes 5, 8 and 11, which makes three lines.
    for (int y = 5; y <= 13; y += 3)
        p.fillRect(6, y, 7, 1, QColor(40, 90, 160));
    // The painter has to let go of the pixmap before the icon is made from it.
    p.end();
    b->setIcon(QIcon(pm));
    b->setIconSize(QSize(19, 19));
    return b;
}
