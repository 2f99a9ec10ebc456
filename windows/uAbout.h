#pragma once
// About box: program name, version from the executable, the maker's links.

#include "platform/uVersionInfo.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The maker's addresses, fixed texts of the build.
inline const QString kMakerWebSite = QStringLiteral("https://www.example.org/zarit");
inline const QString kMakerEMail = QStringLiteral("support@example.org");

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QWidget* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Comments;
    QLabel* Label2; // web site
    QLabel* Label1;
    QLabel* Label3; // e-mail
    QPushButton* OKButton;

    void FormCreate();
    // Returns true when it took the key.
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void Label2Click();
    void Label3Click();

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
};
