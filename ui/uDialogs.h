#pragma once
#ifdef RFLINK_LINK_LIBRARY
#error "a gui header in the device link: it belongs to rflink_gui"
#endif
// The program's message boxes: modal, captioned DialogTitle, buttons
// captioned by the caller.

#include <QString>
#include <QStringList>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp
};
using TMsgDlgButtons = unsigned; // bit (1 << TMsgDlgBtn)
inline constexpr TMsgDlgButtons Btn(TMsgDlgBtn b) { return 1u << unsigned(b); }

// Modal results.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
    mrHelp = 11
};

// Fixed at start-up from the executable's name, before any window exists.
extern QString DialogTitle;
void InitDialogTitle();
// The title derived from an executable's file name (exposed for tests).
QString DeriveDialogTitle(const QString& executablePath);

int ShowMessageDialog(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                      const QStringList& captions);
void ShowWarning(const QString& text);
void ShowInfo(const QString& text);
void ShowError(const QString& text);
// The default error display for errors no handler takes: a plain box.
void ShowDefaultError(const QString& text);

// The message boxes keep the text as given (with its CR LF) in this property.
inline constexpr const char* kMessageTextProperty = "rflinkMessageText";
