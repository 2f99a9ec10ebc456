#pragma once
// The commissioning report read back as a reader sees it: the page parsed as
// XML (its tables and facts), the PDF's text as pdftotext extracts it, and
// the wizard's two dialogs on the way to a saved file answered as a user
// answers them.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class BoxWatcher;

using ReportTable = QList<QStringList>; // rows of cell texts, the heading row first

// The page as an XML reader sees it: well-formed, or error says why. Tables
// by their id; the two-column fact tables by their heading cell.
struct ParsedPage {
    QHash<QString, ReportTable> tables;
    QHash<QString, QString> facts;
    QStringList paragraphs;
    QStringList elements;
    QString error;
};

ParsedPage ParseReportPage(const QByteArray& html);

QByteArray ReadWholeFile(const QString& path);
// A tool's stdout; a text in angle brackets when it failed.
QString ToolOutput(const QString& program, const QStringList& args);
// The PDF's text in UTF-8, laid out as on the page.
QString PdfText(const QString& path);
// Every run of white space as one blank.
QString Collapsed(QString s);

// Answers the remarks dialog (keeping what it offered in *offered) and the
// file dialog, where the type is picked from its list and the name typed.
void PlanReportSave(BoxWatcher& boxes, const QString& path, const QString& filter,
                    const QString& remarks, QString* offered);

// Saves the report twice as the engineer does: from the "Файл" menu as a page
// (the name typed without a suffix, base + ".html" once the type is picked),
// then from the network step's button as a PDF at base + ".pdf". offered:
// what the remarks dialog offered each time.
void SaveReportBothWays(const QString& base, const QString& remarks, QStringList* offered);
