// A serial port over the network against the same port on this machine, in
// one run: the emulated base on a pseudo-terminal, reached directly and
// through Debian's ser2net on 127.0.0.1 (RFC 2217).
//   round trip   PING to PONG through the engine (SendCommand), in blocks
//                that take turns between the ports, median and 90th
//                percentile (goal: the network's median within 1 ms); the
//                server with chardelay off, and as configured by default;
//                the emulated base itself takes ~30 ms to end a command;
//   flood        reply lines written flat out by the base, taken by the
//                port and the receiver: MB/s through each way.
#include "Ser2Net.h"
#include "emulator/PtyEmulator.h"
#include "link/uCommand.h"
#include "link/uLinkHost.h"
#include "link/uReceiver.h"
#include "platform/CPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class BenchHost : public TLinkHost {
public:
    TComPort* port = nullptr;
    TComPort* LinkPort() override { return port; }
};

struct Figures {
    std::vector<double> ms;
    double percentile(double p)
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))];
    }
};

constexpr int kBlocks = 6;
constexpr int kPerBlock = 50;
constexpr qint64 kFloodBytes = 4 << 20;

void roundTrips(TComPort& port, const QString& name, Figures& f)
{
    port.Port = name;
    port.Open();
    for (int i = 0; i < kPerBlock; ++i) {
        QElapsedTimer t;
        t.start();
        const TCommandResult r = SendCommand(QStringLiteral("PING"), ckPing, 1000, true);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (r == crDone)
            f.ms.push_back(ms);
    }
    port.Close();
}

double flood(TComPort& port, emu::PtyEmulator& base, const QString& name)
{
    qint64 taken = 0;
    port.Port = name;
    port.OnRxChar = [&](int count) {
        QByteArray bytes;
        port.ReadStr(bytes, count);
        taken += bytes.size();
    };
    port.Open();
    const QByteArray line("Device 01 00:1A:2B:3C:4D:01 -042 dB\r\n");
    QByteArray blob;
    while (blob.size() < kFloodBytes)
        blob += line;
    QElapsedTimer t;
    t.start();
    base.sendRaw(blob);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (taken >= blob.size() || t.elapsed() > 60000)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    port.Close();
    port.OnRxChar = [&port](int count) { ReceiveFromPort(&port, count); };
    return taken >= blob.size() ? double(taken) / (1024.0 * 1024.0) / seconds : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    emu::PtyEmulator base;
    base.setPacing(false);
    base.setMode({115200, 8, emu::Parity::None, 1});
    if (!base.start()) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(base.errorString()));
        return 1;
    }
    // Without its wait for more characters after each one (chardelay), the
    // server passes a reply on as soon as it has read it; the second runs
    // as configured by default.
    Ser2Net server, byDefault;
    if (!server.start(base.slavePath(), true, {QStringLiteral("chardelay: false")}) ||
        !byDefault.start(base.slavePath())) {
        std::fprintf(stderr, "ser2net: %s %s\n", qPrintable(server.errorString()),
                     qPrintable(byDefault.errorString()));
        return 1;
    }
    TComPort port;
    port.BaudRate = br115200;
    port.DataBits = dbEight;
    port.StopBits = sbOneStopBit;
    port.Parity.Bits = prNone;
    port.OnRxChar = [&port](int count) { ReceiveFromPort(&port, count); };
    BenchHost host;
    host.port = &port;
    SetLinkHost(&host);

    Figures direct, network, networkByDefault;
    try {
        for (int b = 0; b < kBlocks; ++b) {
            roundTrips(port, base.slavePath(), direct);
            roundTrips(port, server.url(), network);
            roundTrips(port, byDefault.url(), networkByDefault);
        }
        std::printf("round trip PING/PONG, %d each, blocks taking turns:\n", kBlocks * kPerBlock);
        std::printf("  pseudo-terminal directly  median %.3f ms  p90 %.3f ms  (%zu answered)\n",
                    direct.percentile(0.5), direct.percentile(0.9), direct.ms.size());
        std::printf("  RFC 2217 via ser2net      median %.3f ms  p90 %.3f ms  (%zu answered)\n",
                    network.percentile(0.5), network.percentile(0.9), network.ms.size());
        std::printf("  the same, chardelay on    median %.3f ms  p90 %.3f ms  (%zu answered)\n",
                    networkByDefault.percentile(0.5), networkByDefault.percentile(0.9),
                    networkByDefault.ms.size());
        std::printf("  network minus direct      median %+.3f ms (goal: within 1 ms)\n",
                    network.percentile(0.5) - direct.percentile(0.5));

        const double directFlood = flood(port, base, base.slavePath());
        const double networkFlood = flood(port, base, server.url());
        std::printf("flood of reply lines, %lld MiB:\n", kFloodBytes >> 20);
        std::printf("  pseudo-terminal directly  %.1f MB/s\n", directFlood);
        std::printf("  RFC 2217 via ser2net      %.1f MB/s\n", networkFlood);
    } catch (const EComPort& e) {
        std::fprintf(stderr, "port: %s\n", qPrintable(e.Message()));
        return 1;
    }
    SetLinkHost(nullptr);
    return 0;
}
