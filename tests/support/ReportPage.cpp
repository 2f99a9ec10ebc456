/*
 * Saves the report through the program's own dialogs and turns the result into plain data that
 * tests can compare. PlanReportSave queues the answers with a BoxWatcher, and SaveReportBothWays
 * starts the two saves that use them. The reading side is separate: ParseReportPage takes the
 * page's bytes, and PdfText runs an outside tool whose failure comes back as text instead of an
 * error code.
 */
#include "ReportPage.h"
#include "BoxWatcher.h"
#include "TestHelpers.h"

#include "app/Unit1.h"
#include "windows/uReportForm.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QXmlStreamReader>

ParsedPage ParseReportPage(const QByteArray& html)
{
    ParsedPage page;
    QXmlStreamReader xml(html);
    QString tableId;
    ReportTable table;
    QStringList row;
    QString text;
    // Used as a flag, 1 inside a cell or paragraph and 0 outside, so that white space between the
    // tags is not collected.
    int depthInCell = 0;
    // A syntax error also ends the loop, and the page then keeps what was read up to that point
    // along with the error text.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            page.elements << name;
            if (name == QLatin1String("table")) {
                tableId = xml.attributes().value(QLatin1String("id")).toString();
                table.clear();
            } else if (name == QLatin1String("tr")) {
                row.clear();
            } else if (name == QLatin1String("td") || name == QLatin1String("th") ||
                       name == QLatin1String("p")) {
                text.clear();
                depthInCell = 1;
            } else if (name == QLatin1String("br") && depthInCell) {
                text += QLatin1Char('\n');
            }
        } else if (xml.isCharacters() && depthInCell) {
            text += xml.text();
        } else if (xml.isEndElement()) {
            const QString name = xml.name().toString();
            if (name == QLatin1String("td") || name == QLatin1String("th")) {
                row << text;
                depthInCell = 0;
            } else if (name == QLatin1String("p")) {
                page.paragraphs << text;
                depthInCell = 0;
            } else if (name == QLatin1String("tr")) {
                table << row;
                // Only tables without an id yield facts. A row with the cells "Port" and "COM3"
                // becomes facts["Port"] = "COM3"; a repeated heading replaces the earlier value.
                if (tableId.isEmpty() && row.size() == 2)
                    page.facts.insert(row[0], row[1]);
            } else if (name == QLatin1String("table") && !tableId.isEmpty()) {
                page.tables.insert(tableId, table);
            }
        }
    }
    if (xml.hasError())
        page.error = xml.errorString();
    return page;
}

// A file that cannot be opened and an empty one both give an empty array.
QByteArray ReadWholeFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ToolOutput(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // A program that cannot be started, runs longer than 30 seconds or returns a code other than 0
    // gives the bracketed text, so a comparison in a test fails with the tool's own message in
    // view.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString PdfText(const QString& path)
{
    return ToolOutput(QStringLiteral("pdftotext"),
                      {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                       path, QStringLiteral("-")});
}

// Blanks at the ends are reduced but not removed: two leading blanks leave one.
QString Collapsed(QString s)
{
    return s.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

void PlanReportSave(BoxWatcher& boxes, const QString& path, const QString& filter,
                    const QString& remarks, QString* offered)
{
    // The strings are copied into the action, but offered is copied as a pointer and written only
    // when the dialog is answered, so its target must live until then.
    boxes.plan([=](QWidget* w) {
        auto* form = qobject_cast<TfReport*>(w);
        if (!form)
            return;
        *offered = form->eRemarks->toPlainText();
        form->eRemarks->setPlainText(remarks);
        QTest::mouseClick(form->bbSave, Qt::LeftButton);
    });
    boxes.plan([=](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        if (!dlg)
            return;
        // The type picked as the user picks it; the name follows.
        auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // The filter must match an entry of the list exactly; a missing list and a missing entry
        // both give -1.
        const int index = types ? types->findText(filter) : -1;
        QVERIFY(index >= 0);
        PickListEntry(types, index);
        // A name without a suffix gets the one of the type picked.
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
}

void SaveReportBothWays(const QString& base, const QString& remarks, QStringList* offered)
{
    offered->clear();
    const QString saved = QStringLiteral("Отчёт сохранён");
    QString shown;
    {
        // Each save has a watcher of its own, so the check sees only that save's messages. The two
        // plans serve the remarks and file dialogs, and the closing message gets the default
        // answer, its first button.
        BoxWatcher boxes;
        PlanReportSave(boxes, base, QStringLiteral("Страница HTML (*.html *.htm)"), remarks,
                       &shown);
        Form1->N9->trigger();
        QCOMPARE(MessageTexts(boxes), QStringList{saved});
    }
    *offered << shown;
    {
        BoxWatcher boxes;
        PlanReportSave(boxes, base + QStringLiteral(".pdf"), QStringLiteral("Документ PDF (*.pdf)"),
                       remarks, &shown);
        QTest::mouseClick(Form1->sbReport, Qt::LeftButton);
        QCOMPARE(MessageTexts(boxes), QStringList{saved});
    }
    *offered << shown;
}
