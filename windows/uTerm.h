#pragma once
// Traffic terminal: the log of the whole conversation and free requests.

#include <QMainWindow>

class TfTerm : public QMainWindow {
    Q_OBJECT
public:
    explicit TfTerm(QWidget* parent = nullptr);
};
