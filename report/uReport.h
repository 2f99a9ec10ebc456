#pragma once
// The commissioning report: what the session did with the base and its
// network, as one self-contained HTML page or as an A4 PDF printed from the
// same page; the same for every front end, written from the session record
// and the signal history. Qt Gui only (a text document and a PDF writer). Every text that came from
// the device, a file or the engineer is escaped: it shows as the characters it is, never as markup.

#include "link/uSession.h"
#include "platform/CPort.h"
#include "signal/uSignalHistory.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

enum class TReportFormat : unsigned char { Pdf, Html };

struct TReportData {
    QDateTime when;
    QString program;
    QString version;
    QString portPath;
    QString portDescription; // empty when the system does not know it
    QString portSerialNumber;
    TLineMode portMode;
    bool portOpen = false;
    TSession session;
    QStringList tableHeader;
    QList<QStringList> tableRows; // the device table, row by row, its cells as shown
    QList<TSignalStats> signal;   // per subscriber polled; empty when no polling ran
    QString remarks;
};

// The report of this run as it stands: the session record, the device table
// it holds, the signal history, and the port the front end works on (its
// system description looked up by name).
TReportData SessionReportData(const TComPort& port, const QString& program);

QString ReportHtml(const TReportData& data);
// The page printed on A4.
QByteArray ReportPdf(const QString& html, const QString& creator);

// Writes the report in full or not at all: into a temporary file beside
// path, renamed over it once complete. On failure error says why, in Russian.
bool SaveReport(const TReportData& data, const QString& path, TReportFormat format,
                QString* error = nullptr);

// By the file's suffix when it names a format, otherwise the fallback.
TReportFormat ReportFormatFor(const QString& path, TReportFormat fallback);
