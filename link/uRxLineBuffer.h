#pragma once
// Received text not yet cut into lines. Cutting resumes where the last search
// for CR LF stopped, so a long run without a line end is scanned once. A
// pending partial line is capped at MaxPartialLine bytes: a device that
// never ends its line must not fill the memory (nor, once it does end it,
// the traffic log); what goes beyond the cap is dropped and counted.

#include <QByteArray>

class TRxLineBuffer {
public:
    void Append(const QByteArray& bytes);
    // Takes the text before the first CR LF (the CR LF is dropped).
    bool TakeLine(QByteArray& line);
    void Clear();
    // Bytes dropped from the line that TakeLine returned last (0 if none).
    qsizetype DroppedFromLine() const { return m_droppedFromLine; }

    static constexpr qsizetype MaxPartialLine = 64 * 1024;
    bool IsEmpty() const { return m_data.size() == m_head; }
    qsizetype Size() const { return m_data.size() - m_head; }

private:
    QByteArray m_data;
    qsizetype m_head = 0;    // start of the first line not yet taken
    qsizetype m_scan = 0;    // no CR LF starts before this position
    qsizetype m_dropped = 0; // dropped so far from the line being received
    qsizetype m_droppedFromLine = 0;
};

extern TRxLineBuffer RxLineBuffer;
