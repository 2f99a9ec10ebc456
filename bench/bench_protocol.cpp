// Throughput of reply recognition: trimming, classifying and reading the
// fields of a mixed stream of reply lines, the work the receiver does per
// line once it has cut the line off. Prints its figures; asserts nothing.

#include "link/uProtocol.h"

#include <QElapsedTimer>
#include <QStringDecoder>
#include <QStringList>
#include <cstdio>
#include <random>

using namespace Protocol;

namespace {

// What a network search, a table read and a signal poll bring back, plus a
// share of lines that match nothing or are void.
const char* const kLines[] = {
    "Zarit-540 v2.1 (c) 2019\r",
    "SET_COMM_PAR_OK",
    "PONG 8 NONE 1",
    "My address is 0123456789ABCDEF0",
    "Device 01: 0123456789ABCDEF1",
    "Device 02: 0123456789ABCDEF2",
    "LNK_OK 01",
    "LNK_NOT_VISIBLE 02",
    "End.",
    "Net number:01 ............. 0123456789ABCDEF1",
    "Net number:........01...........01",
    "END_GETADT",
    "END_GETMAP",
    "Started",
    "Mapped: 1",
    "END_STATE",
    "RSSI 0123456789ABCDEF1 -45",
    "RSSI 0123456789ABCDEF2 D",
    "RSSI 0123456789ABCDEF3 -100",
    "  some noise the base prints \t",
    "Device 0x: 0123456789ABCDEF1",
    "PONG 9 NONE 1",
};

long long handle(const QString& raw)
{
    const QString line = TrimReply(raw);
    switch (Classify(line)) {
    case ReplyClass::Signal: return ParseSignal(line)->level.value_or(1);
    case ReplyClass::Pong: return ParsePong(line).has_value();
    case ReplyClass::MyAddress: return ParseMyAddress(line).has_value();
    case ReplyClass::Device: return ParseDevice(line).has_value();
    case ReplyClass::Link: return ParseLink(line).has_value();
    case ReplyClass::NetNumber:
        // The pending command picks one layout; the bench reads both.
        return ParseAddressTableRow(line).has_value() + ParseLinkMapRow(line).has_value();
    case ReplyClass::NetStatus: return ParseMapped(line).has_value();
    default: return line.size();
    }
}

} // namespace

int main()
{
    constexpr int kCount = 2000000;
    std::mt19937 rng(540);
    std::uniform_int_distribution<int> pick(0, int(std::size(kLines)) - 1);

    QList<QByteArray> wire;
    wire.reserve(kCount);
    qint64 bytes = 0;
    for (int i = 0; i < kCount; ++i) {
        wire.append(QByteArray(kLines[pick(rng)]));
        bytes += wire.back().size();
    }

    QStringDecoder decoder("windows-1251");
    QStringList decoded;
    decoded.reserve(kCount);
    for (const QByteArray& line : wire)
        decoded.append(decoder.decode(line));

    long long sink = 0;
    QElapsedTimer timer;

    timer.start();
    for (const QString& line : decoded)
        sink += handle(line);
    const double parseSeconds = timer.nsecsElapsed() / 1e9;

    timer.start();
    for (const QByteArray& line : wire)
        sink += handle(decoder.decode(line));
    const double decodeSeconds = timer.nsecsElapsed() / 1e9;

    std::printf("%d lines, %.1f MB of reply text\n", kCount, bytes / 1e6);
    std::printf("trim + classify + read:          %6.2f M lines/s  %7.1f MB/s\n",
                kCount / parseSeconds / 1e6, bytes / parseSeconds / 1e6);
    std::printf("decode + trim + classify + read: %6.2f M lines/s  %7.1f MB/s\n",
                kCount / decodeSeconds / 1e6, bytes / decodeSeconds / 1e6);
    std::printf("(checksum %lld)\n", sink);
    return 0;
}
