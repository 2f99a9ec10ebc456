#pragma once
// Automatic search for the line parameters at which the base answers: a
// sweep over every combination of the four line lists, PING at each.

#include "ops/uLineSweep.h"
#include "ops/uStepOps.h"
#include "ui/uModalForm.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TComPort;
class TRxGifAnimator;

class TfComSearch : public TModalForm, private StepOps::TSweepView {
    Q_OBJECT
public:
    explicit TfComSearch(QWidget* parent = nullptr);

    // The port the dialog searches on: shown when the dialog opens, reset by
    // each try, set to what answered.
    void SetPort(TComPort* port) { m_port = port; }
    TComPort* Port() const { return m_port; }

    QLabel* Label5;
    QGroupBox* GroupBox3;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QComboBox* cbBaudRate;
    QComboBox* cbByteSize;
    QComboBox* cbStopBits;
    QComboBox* cbParity;
    TRxGifAnimator* RxGif;
    QProgressBar* Progress; // "попытка N из 84" while a sweep runs
    QPushButton* BitBtn1; // search: "Поиск" / "Прервать"; its Tag marks a running sweep
    QPushButton* BitBtn2; // "Отмена" / "OK"; carries the result the last sweep left

    // The search button's Tag, kept as the button's "Tag" property.
    int SearchTag() const;
    bool Sweeping() const { return m_sweeping; }

    void BitBtn1Click();
    void BitBtn2Click();

    using TryOutcome = LineSweep::TryOutcome;
    // One try on the open port, as the sweep makes it: the lists set to the
    // indexes, the port closed, set from them and opened again, then PING.
    // PortLost: the port was found closed, i.e. the failure recovery has run
    // while other handlers had their turn.
    TryOutcome SearchTry(int bs, int pr, int sb, int br);

protected:
    void FormShow() override;
    void FormKeyDown(int key, Qt::KeyboardModifiers shift) override;
    void FormClose() override;

private:
    void setSearchTag(int tag);
    void resetSearchButton();
    void runSweep();
    // The sweep's view: the lists and the progress follow each try; the
    // outcome's box.
    bool Trying(const TLineMode& mode, int number, int total) override;
    void Ended(bool found, const TLineMode& mode) override;
    // The combination the lists show, and the lists set to a mode.
    TLineMode listMode() const;
    void showMode(const TLineMode& mode);
    void traceTry();

    TComPort* m_port = nullptr;
    bool m_sweeping = false;
};
