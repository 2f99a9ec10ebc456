/*
 * Gives each test a fresh program: saved settings, program state, traffic log and extra ports are
 * cleared before the windows are built. The emulator's port is registered before the windows exist
 * and selected after. Later steps are reached by opening the port directly and showing the page.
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
    QFile::remove(TRegistryFile::CurrentPath());
    ResetProgramState();
    TrafficLog()->clear();
    TComPort::ClearExtraPorts();
    if (withEmulator) {
        emulator = std::make_unique<emu::PtyEmulator>();
        emulator->setPacing(false);
        QVERIFY(emulator->start());
        TComPort::AddExtraPort(emulator->slavePath());
    }
    CreateApplicationWindows();
    if (emulator)
        Form1->SelectPort(emulator->slavePath());
    Form1->show();
}

void AppFixture::stop()
{
    // The windows go first, while the emulator behind their port still exists.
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
    // One row more than the subscribers, as row 0 is the base: three subscribers make four rows.
    QCOMPARE(Form1->ListView1->rowCount(), int(subscribers.size()) + 1);
    emulator->clearCommandLog();
}
