#pragma once
// Reply lines of fixed layout as the base sends them (trimmed); the filler
// marks the positions nobody reads.

#include <QString>

inline QString DeviceLine(const QString& row, const QString& address)
{
    return QStringLiteral("Device") + u'#' + row + QStringLiteral("##") + address;
}
inline QString AddressTableLine(const QString& row, const QString& address)
{
    return QStringLiteral("Net number:") + row + QString(15, u'.') + address;
}
inline QString LinkMapLine(const QString& state, const QString& row)
{
    return QStringLiteral("Net number:") + QString(8, u'.') + state + QString(11, u'.') + row;
}
