#pragma once
// "Сохранить отчёт…": the engineer's remarks, then the file (PDF, or HTML as
// the second choice) and the report of the session written into it.

#include "report/uReport.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The remarks step: the text typed for the last report of the session is
// offered again.
class TfReport : public QDialog {
    Q_OBJECT
public:
    explicit TfReport(QWidget* parent = nullptr);

    QPlainTextEdit* eRemarks;
    QPushButton* bbSave;
    QPushButton* bbCancel;
};

// The report of the session on the window's port.
TReportData CollectReportData();

// The whole save: remarks, file dialog, writing, and the box that tells how
// it went.
void SaveReportInteractively(QWidget* parent);
// Writes the report to path; a failure is reported in a warning box and
// leaves no file of its own behind (an earlier file at path stays as it was).
bool SaveReportTo(const QString& path, TReportFormat format);

// The network step's button for the same save.
QToolButton* MakeReportButton(QWidget* parent);
