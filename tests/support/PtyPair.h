#pragma once
// A bare pseudo-terminal for tests of the port layer: the test holds the
// master side and plays the device by hand.

#include <QByteArray>
#include <QString>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_path; }
    // Everything the program wrote so far, waiting up to timeoutMs for some.
    QByteArray readAvailable(int timeoutMs = 200);
    void write(const QByteArray& bytes);
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};
