// The alignment tone's sound output comes from a module of its own: the
// program runs without the audio libraries until the tone is first wanted.
#include "TestMain.h"

#include "windows/uAlignTone.h"

#include <QFile>

namespace {
bool mapped(const QByteArray& library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}
} // namespace

class TestAlignTone : public QObject {
    Q_OBJECT
private slots:
    void moduleLoadedOnFirstUse()
    {
        QVERIFY(!mapped("libQt6Multimedia"));
        TAlignTone tone;
        tone.SetLevel(-20);
        QVERIFY(!mapped("rflinksetup-tone"));
        const bool available = TAlignTone::OutputAvailable();
        QVERIFY(mapped("rflinksetup-tone"));
        QVERIFY(mapped("libQt6Multimedia"));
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
