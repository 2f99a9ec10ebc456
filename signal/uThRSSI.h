#pragma once
// Background polling of each subscriber's signal level.

#include <QThread>

class ThRSSI : public QThread {
    Q_OBJECT
public:
    explicit ThRSSI(QObject* parent = nullptr) : QThread(parent) {}
};
