#pragma once
// The program's windows built as main() builds them, on a fresh emulated
// base whose port is listed and selected; a fresh settings store each time.

#include "emulator/PtyEmulator.h"

#include <memory>

class AppFixture {
public:
    // Builds the windows; with an emulator, its port becomes the port's name.
    void start(bool withEmulator = true);
    // Builds the windows on this base, already running (it may have served
    // another program before).
    void start(std::unique_ptr<emu::PtyEmulator> base);
    void stop();
    // Opens ComPort directly (no identification), for tests of later steps.
    void openPort();
    // The base has a network of these subscribers; step 4 entered, its test
    // has filled the table; the emulator's command log starts afresh.
    void enterMappedNetwork(const QList<emu::Subscriber>& subscribers);
    // Waits, processing events, until pred() or the time-out; returns pred().
    template <typename Pred> static bool waitFor(Pred pred, int timeoutMs = 3000);

    std::unique_ptr<emu::PtyEmulator> emulator;
};

#include <QElapsedTimer>
#include <QTest>

template <typename Pred> bool AppFixture::waitFor(Pred pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return pred();
}
