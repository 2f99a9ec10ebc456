#pragma once
// A subscriber's samples written as words, for the tests of what is built
// from a signal history.

#include "signal/uSignalHistory.h"

#include <QString>
#include <deque>

// Samples from "ms:level" words, ms after base ("ms:D" no link, "ms:-" no
// answer, "n" a new polling run).
inline std::deque<TSignalSample> SamplesFrom(const QString& words, qint64 base)
{
    std::deque<TSignalSample> out;
    quint16 run = 1;
    for (const QString& w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (w == QLatin1String("n")) {
            ++run;
            continue;
        }
        TSignalSample s;
        s.msecs = base + w.section(QLatin1Char(':'), 0, 0).toLongLong();
        const QString v = w.section(QLatin1Char(':'), 1);
        s.status = v == QLatin1String("D")   ? TSignalStatus::NoLink
                   : v == QLatin1String("-") ? TSignalStatus::NoAnswer
                                             : TSignalStatus::Ok;
        s.level = s.status == TSignalStatus::Ok ? v.toInt() : 0;
        s.run = run;
        out.push_back(s);
    }
    return out;
}
