#pragma once
// Received text not yet cut into lines. Cutting resumes where the last search
// for CR LF stopped, so a long run without a line end is scanned once.

#include <QByteArray>

class TRxLineBuffer {
public:
    void Append(const QByteArray& bytes);
    // Takes the text before the first CR LF (the CR LF is dropped).
    bool TakeLine(QByteArray& line);
    void Clear();
    bool IsEmpty() const { return m_data.size() == m_head; }
    qsizetype Size() const { return m_data.size() - m_head; }

private:
    QByteArray m_data;
    qsizetype m_head = 0; // start of the first line not yet taken
    qsizetype m_scan = 0; // no CR LF starts before this position
};

extern TRxLineBuffer RxLineBuffer;
