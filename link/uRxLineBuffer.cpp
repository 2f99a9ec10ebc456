#include "link/uRxLineBuffer.h"

#include <cstring>

TRxLineBuffer RxLineBuffer;

void TRxLineBuffer::Append(const QByteArray& bytes)
{
    // Drop taken lines before growing, so memory stays proportional to what
    // is pending rather than to all that was ever received.
    if (m_head > 0 && m_head >= m_data.size() / 2) {
        m_data.remove(0, m_head);
        m_scan -= m_head;
        m_head = 0;
    }
    m_data.append(bytes);
}

bool TRxLineBuffer::TakeLine(QByteArray& line)
{
    const char* d = m_data.constData();
    const qsizetype n = m_data.size();
    qsizetype i = m_scan > m_head ? m_scan : m_head;
    while (i + 1 < n) {
        const void* cr = std::memchr(d + i, '\r', size_t(n - 1 - i));
        if (!cr)
            break;
        i = static_cast<const char*>(cr) - d;
        if (d[i + 1] == '\n') {
            line = m_data.mid(m_head, i - m_head);
            m_head = i + 2;
            m_scan = m_head;
            m_droppedFromLine = m_dropped;
            m_dropped = 0;
            return true;
        }
        ++i;
    }
    if (n - m_head > MaxPartialLine) {
        // The last byte stays: it may be a CR whose LF is still to come.
        const qsizetype from = m_head + MaxPartialLine;
        const qsizetype excess = n - 1 - from;
        m_data.remove(from, excess);
        m_dropped += excess;
        if (m_data.capacity() > 4 * MaxPartialLine)
            m_data.squeeze();
    }
    // A CR in the last position may still be followed by LF.
    const qsizetype size = m_data.size();
    m_scan = size > m_head ? size - 1 : m_head;
    return false;
}

void TRxLineBuffer::Clear()
{
    m_data.clear();
    m_head = 0;
    m_scan = 0;
    m_dropped = 0;
    m_droppedFromLine = 0;
}
