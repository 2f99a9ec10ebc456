#pragma once
// Dialog for every setting of the serial port.

#include <QDialog>

class TfComSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfComSettings(QWidget* parent = nullptr);
};
