/*
 * Brings the program's windows to a known state for a test and takes them down again. Tests call
 * start, then openPort or enterMappedNetwork, then stop; enterMappedNetwork needs a start with an
 * emulator.
 */
#include "AppFixture.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/TComComboBox.h"
#include "platform/uRegistry.h"
#include "steps/uDeviceTable.h"

#include <QFile>
#include <QTextDocument>

void AppFixture::start(bool withEmulator)
{
    std::unique_ptr<emu::PtyEmulator> base;
    if (withEmulator) {
        base = std::make_unique<emu::PtyEmulator>();
        base->setPacing(false);
        QVERIFY(base->start());
    }
    start(std::move(base));
}

void AppFixture::start(std::unique_ptr<emu::PtyEmulator> base)
{
    QFile::remove(TRegistryFile::CurrentPath());
    ResetProgramState();
    TrafficLog()->clear();
    TComPort::ClearExtraPorts();
    emulator = std::move(base);
    // The port is registered before the windows are created and selected once they exist.
    if (emulator)
        TComPort::AddExtraPort(emulator->slavePath());
    CreateApplicationWindows();
    if (emulator)
        Form1->SelectPort(emulator->slavePath());
    Form1->show();
}

void AppFixture::stop()
{
    // The windows go first, so the emulated base outlives whatever still uses its port.
    DestroyApplicationWindows();
    emulator.reset();
    TComPort::ClearExtraPorts();
    ResetProgramState();
}

void AppFixture::openPort()
{
    Form1->ComPort->Open();
    QVERIFY(Form1->ComPort->Connected());
}

void AppFixture::enterMappedNetwork(const QList<emu::Subscriber>& subscribers)
{
    emulator->setSubscribers(subscribers);
    emulator->setMapped(true);
    openPort();
    Form1->ShowPage(3);
    // One row more than there are subscribers, as row 0 is the base: 3 subscribers make 4 rows.
    QCOMPARE(Form1->ListView1->rowCount(), int(subscribers.size()) + 1);
    emulator->clearCommandLog();
}
