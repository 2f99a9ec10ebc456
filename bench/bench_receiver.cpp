// Receiver throughput: a 10 MB stream of reply lines in random pieces, and a
// 10 MB run without any line end in 64-byte pieces (must stay linear).
#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uReceiver.h"
#include "link/uRxLineBuffer.h"
#include "tools/HeadlessRun.h"
#include "ui/uDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextDocument>
#include <cstdio>

// Feeds data to the receiver piece by piece in the calling thread and prints the rate: 10 MB in
// 0.5 s is 20 MB/s.
static void run(const char* name, const QByteArray& data, bool randomPieces)
{
    // The fixed seed repeats the same piece sizes on every run, keeping figures comparable.
    QRandomGenerator rng(7);
    // Starts from an empty line buffer and log, so nothing left by an earlier run adds to this
    // one.
    RxLineBuffer.Clear();
    TrafficLog()->clear();
    QElapsedTimer t;
    t.start();
    for (qsizetype pos = 0; pos < data.size();) {
        // Random pieces are 1 to 256 bytes long. The last one may reach past the end, where mid()
        // returns just what is left.
        const int n = randomPieces ? 1 + int(rng.bounded(256)) : 64;
        ProcessReceived(data.mid(pos, n));
        pos += n;
    }
    const double s = t.nsecsElapsed() / 1e9;
    std::printf("%-40s %8.1f MB/s (%.2f s for %.1f MB)\n", name, data.size() / 1e6 / s, s,
                data.size() / 1e6);
}

int main(int argc, char** argv)
{
    HeadlessRun headless;
    QApplication app(argc, argv);
    InitDialogTitle();
    CreateApplicationWindows();

    const qsizetype size = 10 * 1000 * 1000;
    QByteArray lines;
    const QByteArray sample[] = {"Net number:01               00:1A:2B:3C:4D:01\r\n",
                                 "RSSI 00:1A:2B:3C:4D:02 -47\r\n", "Started 1\r\n",
                                 "LNK_OK 02\r\n"};
    // Whole lines are added in turn, so the stream ends on a line end, slightly past the size.
    for (int i = 0; lines.size() < size; ++i)
        lines += sample[i % 4];
    PendingCommand = ckNone; // traced and dispatched, no handler acting
    run("reply lines, random pieces (traced)", lines, true);

    QByteArray noEnd(size, 'A');
    run("no line end, 64-byte pieces", noEnd, false);
    RxLineBuffer.Clear();
    DestroyApplicationWindows();
    return 0;
}
