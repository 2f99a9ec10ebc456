#pragma once
// Dialog for the settings of the serial port: line parameters, RTS/DTR line
// control and the five time-outs. COM2Click (the "Сервис" menu) fills it
// from the port, shows it and applies it on OK.

#include <QDialog>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TComPort;

class TfComSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfComSettings(QWidget* parent = nullptr);
    ~TfComSettings() override;

    QLabel* pCOMName;
    QLabel* lLineFixed;   // shown for a port whose line the server fixes
    QGroupBox* GroupBox3; // " Общие параметры "
    QComboBox* cbBaudRate;
    QComboBox* cbByteSize;
    QComboBox* cbStopBits;
    QComboBox* cbParity;
    QGroupBox* GroupBox2; // " Управление обменом данных "
    QComboBox* cbRTS;
    QComboBox* cbDTR;
    QGroupBox* GroupBox1; // " Таймауты "
    QLineEdit* eWTTM;
    QLineEdit* eWTTC;
    QLineEdit* eRIT;
    QLineEdit* eRTTM;
    QLineEdit* eRTTC;
    QPushButton* bbDefault;
    QPushButton* bbOK;
    QPushButton* BitBtn1;

    // The controls from the port; a value the lists do not hold leaves that
    // list as the last showing left it.
    void FillFromPort(const TComPort& port);
    // The port from the controls; call with the port closed and after the
    // time-out fields have passed bbOKClick.
    void ApplyToPort(TComPort& port) const;

    void bbDefaultClick();
    void bbOKClick();
    void BitBtn1Click();
    // The characters the five time-out fields take; sets key to a null
    // character to swallow it.
    void eWTTMKeyPress(QChar& key);
    // Every key of the dialog before its controls; true when it was used up.
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);

    // A time-out field's text as a whole decimal number, or nothing.
    static std::optional<int> TimeoutFromText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QLineEdit* m_fields[5];
    bool m_filtering = false;
};
