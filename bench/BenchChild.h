#pragma once
// Side-by-side figures from a process of their own: each variant runs in a
// fresh copy of the benchmark program (its own heap, its own document), which
// prints its figures as "name=value" lines.

#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QStringList>

inline QMap<QString, double> RunSelfFor(const QStringList& args)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(-1);
    QMap<QString, double> out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            out.insert(QString::fromLatin1(line.left(eq)), line.mid(eq + 1).toDouble());
    }
    return out;
}
