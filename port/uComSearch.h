#pragma once
// Automatic search for the line parameters at which the base answers: a
// sweep over every combination of the four line lists, PING at each.

#include "ui/uModalForm.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TRxGifAnimator;

// True at start-up; a sweep clears it, a stop request sets it.
extern bool AbortSearch;

class TfComSearch : public TModalForm {
    Q_OBJECT
public:
    explicit TfComSearch(QWidget* parent = nullptr);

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

    enum class TryOutcome { NoAnswer, Answered, PortLost };
    // One try of the sweep on the open port: closed, set from the lists'
    // current selections and opened again, then PING. The indexes are only
    // traced. PortLost: the port was found closed, i.e. the failure recovery
    // has run while other handlers had their turn.
    TryOutcome SearchTry(int bs, int pr, int sb, int br);

protected:
    void FormShow() override;
    void FormKeyDown(int key, Qt::KeyboardModifiers shift) override;
    void FormClose() override;

private:
    void setSearchTag(int tag);
    void resetSearchButton();
    void runSweep();
    TryOutcome sweepTries();

    bool m_sweeping = false;
};
