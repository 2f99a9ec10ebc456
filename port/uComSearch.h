#pragma once
// Automatic search for the line parameters at which the base answers.

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TRxGifAnimator;

// True at start-up; a sweep clears it, a stop request sets it.
extern bool AbortSearch;

class TfComSearch : public QDialog {
    Q_OBJECT
public:
    explicit TfComSearch(QWidget* parent = nullptr);

    QLabel* Label5;
    QGroupBox* GroupBox3;
    QComboBox* cbBaudRate;
    QComboBox* cbByteSize;
    QComboBox* cbStopBits;
    QComboBox* cbParity;
    TRxGifAnimator* RxGif;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
};
