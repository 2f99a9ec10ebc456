#pragma once
#ifdef RFLINK_LINK_LIBRARY
#error "a gui header in the device link: it belongs to rflink_gui"
#endif
// The commissioning report: what the session did with the base and its
// network, as one self-contained HTML page or as an A4 PDF printed from the
// same page. Every text that came from the device, a file or the engineer is
// escaped: it shows as the characters it is, never as markup.

#include "link/uSession.h"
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

QString ReportHtml(const TReportData& data);
// The page printed on A4.
QByteArray ReportPdf(const QString& html, const QString& creator);

// Writes the report in full or not at all: into a temporary file beside
// path, renamed over it once complete. On failure error says why.
bool SaveReport(const TReportData& data, const QString& path, TReportFormat format,
                QString* error = nullptr);

// By the file's suffix when it names a format, otherwise the fallback.
TReportFormat ReportFormatFor(const QString& path, TReportFormat fallback);
