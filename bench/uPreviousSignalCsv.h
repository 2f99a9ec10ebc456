#pragma once
// The signal history's CSV export as the program had it before the zone's
// offset was read once per stretch and the file written on another thread,
// kept here so that the benchmark measures that code path beside the present
// one: a local date and time made for every sample, on the UI thread.

#include "signal/uSignalHistory.h"

#include <QDateTime>
#include <QSaveFile>

#include <limits>
#include <vector>

namespace before {

inline QByteArray csvField(const QString& text)
{
    QByteArray f = text.toUtf8();
    if (f.contains(';') || f.contains('"') || f.contains('\r') || f.contains('\n'))
        f = '"' + f.replace('"', "\"\"") + '"';
    return f;
}

inline QByteArray isoLocal(qint64 msecs)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs).toLatin1();
}

inline bool WriteCsv(const TSignalHistory& h, QIODevice& out)
{
    QByteArray buf("\xEF\xBB\xBF");
    buf += QStringLiteral("Время;Номер;Адрес;Уровень, дБ;Состояние\r\n").toUtf8();
    const int n = h.SubscriberCount();
    std::vector<size_t> next(size_t(n), 0);
    QList<QByteArray> addresses;
    for (int i = 0; i < n; ++i)
        addresses << csvField(h.Stats(i).address);
    for (;;) {
        int pick = -1;
        qint64 best = std::numeric_limits<qint64>::max();
        for (int i = 0; i < n; ++i) {
            if (next[i] < h.Samples(i).size() && h.Samples(i)[next[i]].msecs < best) {
                best = h.Samples(i)[next[i]].msecs;
                pick = i;
            }
        }
        if (pick < 0)
            break;
        const TSignalSample& s = h.Samples(pick)[next[pick]++];
        buf += isoLocal(s.msecs);
        buf += ';';
        buf += QByteArray::number(h.Stats(pick).row);
        buf += ';';
        buf += addresses[pick];
        buf += ';';
        if (s.status == TSignalStatus::Ok)
            buf += QByteArray::number(s.level);
        buf += ';';
        buf += SignalStatusName(s.status).toLatin1();
        buf += "\r\n";
        if (buf.size() >= 64 * 1024) {
            if (out.write(buf) != buf.size())
                return false;
            buf.clear();
        }
    }
    return out.write(buf) == buf.size();
}

inline bool SaveCsv(const TSignalHistory& h, const QString& path)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (WriteCsv(h, file) && file.commit())
            return true;
        file.cancelWriting();
    }
    return false;
}

} // namespace before
