// The alignment tone's sound output comes from a module of its own: the
// program runs without the audio libraries until the tone is first wanted.
#include "TestMain.h"

#include "windows/uAlignTone.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// Whether the process has the library loaded (its name without "lib" and
// suffix: "Qt6Multimedia").
bool loaded(const QByteArray& name)
{
#ifdef Q_OS_WIN
    return GetModuleHandleA((name + ".dll").constData()) != nullptr;
#else
    QFile maps(QStringLiteral("/proc/self/maps"));
    const QByteArray text = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    return text.contains("/" + name) || text.contains("/lib" + name);
#endif
}
} // namespace

class TestAlignTone : public QObject {
    Q_OBJECT
private slots:
    void moduleLoadedOnFirstUse()
    {
        QVERIFY(!loaded("Qt6Multimedia"));
        TAlignTone tone;
        tone.SetLevel(-20);
        QVERIFY(!loaded("rflinksetup-tone"));
        const bool available = TAlignTone::OutputAvailable();
        QVERIFY(loaded("rflinksetup-tone"));
        QVERIFY(loaded("Qt6Multimedia"));
        // Without an output the tone does not start, and says so.
        if (!available)
            QVERIFY(!tone.Start());
        else
            QVERIFY(tone.Start() && tone.IsPlaying());
        tone.Stop();
        QVERIFY(!tone.IsPlaying());
    }
};

RFLINK_TEST_MAIN(TestAlignTone)
#include "tst_aligntone.moc"
