/*
 * Builds the program's message boxes on QMessageBox and turns the pressed button into a modal
 * result. ShowWarning, ShowInfo and ShowError are one-button calls of ShowMessageDialog, which
 * walks kButtons to create the requested buttons and keeps each with its result until exec()
 * returns. The window title is taken from DialogTitle, so InitDialogTitle has to run before the
 * first box, or that box has an empty title.
 */
#include "ui/uDialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

QString DialogTitle;

QString DeriveDialogTitle(const QString& executablePath)
{
    // Only the text before the first dot is kept: "/opt/RFLINK.v2.exe" gives "RFLINK" and then
    // "Rflink". ".tool" has nothing before its dot, so the file name is returned unchanged.
    const QString file = QFileInfo(executablePath).fileName();
    QString title = file.section(QLatin1Char('.'), 0, 0);
    if (!title.isEmpty())
        title = title.left(1) + title.mid(1).toLower();
    return title.isEmpty() ? file : title;
}

void InitDialogTitle() { DialogTitle = DeriveDialogTitle(QCoreApplication::applicationFilePath()); }

namespace {
struct ButtonInfo {
    const char* platformCaption;
    TMsgDlgBtn btn;
    int result;
};
// The platform's standard order, which is also the order captions are given in.
const ButtonInfo kButtons[] = {
    {"&Yes", mbYes, mrYes},
    {"&No", mbNo, mrNo},
    {"OK", mbOK, mrOk},
    {"Cancel", mbCancel, mrCancel},
    {"&Abort", mbAbort, mrAbort},
    {"&Retry", mbRetry, mrRetry},
    {"&Ignore", mbIgnore, mrIgnore},
    {"&All", mbAll, mrAll},
    {"N&o to All", mbNoToAll, mrNoToAll},
    {"Yes to &All", mbYesToAll, mrYesToAll},
    {"&Help", mbHelp, mrHelp},
};

QString displayText(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}
} // namespace

int ShowMessageDialog(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                      const QStringList& captions)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.setText(displayText(text));
    box.setProperty(kMessageTextProperty, text);
    box.setWindowTitle(DialogTitle);
    switch (type) {
    case mtWarning: box.setIcon(QMessageBox::Warning); break;
    case mtError: box.setIcon(QMessageBox::Critical); break;
    case mtInformation: box.setIcon(QMessageBox::Information); break;
    case mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case mtCustom: box.setIcon(QMessageBox::NoIcon); break;
    }

    QList<QPair<QPushButton*, int>> made;
    int captionIndex = 0;
    // Captions go by position among the requested buttons, in table order and not in the caller's
    // order: Btn(mbCancel) | Btn(mbOK) with {"Go"} captions OK "Go" and leaves Cancel its platform
    // caption.
    for (const ButtonInfo& info : kButtons) {
        if (!(buttons & Btn(info.btn)))
            continue;
        QPushButton* b = new QPushButton(&box);
        b->setText(captionIndex < captions.size() ? captions[captionIndex]
                                                  : QString::fromLatin1(info.platformCaption));
        ++captionIndex;
        box.addButton(b, QMessageBox::ActionRole);
        made.append({b, info.result});
    }
    auto find = [&](int result) -> QPushButton* {
        for (const auto& m : made)
            if (m.second == result)
                return m.first;
        return nullptr;
    };
    // The buttons share one role, so Qt cannot tell from it which of them Enter and Escape stand
    // for. A Yes/No box gets Yes as default and No for Escape; a box with OK alone gets OK for
    // both.
    QPushButton* def = find(mrOk) ? find(mrOk) : find(mrYes) ? find(mrYes) : find(mrRetry);
    QPushButton* esc = find(mrCancel) ? find(mrCancel) : find(mrNo) ? find(mrNo) : find(mrOk);
    if (def)
        box.setDefaultButton(def);
    if (esc)
        box.setEscapeButton(esc);

    box.exec();
    for (const auto& m : made)
        if (box.clickedButton() == m.first)
            return m.second;
    // Reached when the box ended without a click on one of these buttons; the caller gets Cancel
    // even if no such button was shown.
    return mrCancel;
}

void ShowWarning(const QString& text)
{
    ShowMessageDialog(text, mtWarning, Btn(mbOK), {QStringLiteral("OK")});
}

void ShowInfo(const QString& text)
{
    ShowMessageDialog(text, mtInformation, Btn(mbOK), {QStringLiteral("OK")});
}

void ShowError(const QString& text)
{
    ShowMessageDialog(text, mtError, Btn(mbOK), {QStringLiteral("OK")});
}

// What the platform shows for an error no handler takes is the same box.
void ShowDefaultError(const QString& text) { ShowError(text); }
