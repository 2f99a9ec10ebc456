// The signal history's cost: memory per 100 000 samples and at its 24 h
// bound, recording a reply beside drawing its bar, redrawing the window over
// a long history, exporting a day's samples as CSV before and now, and one
// poll cycle of real polling (four subscribers on the emulated base) with the
// window closed and open, side by side.
#include "BenchClock.h"
#include "app/Unit1.h"
#include "emulator/PtyEmulator.h"
#include "signal/uDrawRSSI.h"
#include "signal/uSignalHistory.h"
#include "tools/HeadlessRun.h"
#include "uPreviousSignalCsv.h"
#include "ui/uDialogs.h"
#include "windows/uSignalHistoryForm.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>

namespace {
size_t heapInUse() { return mallinfo2().uordblks; }

QString address(int row) { return QStringLiteral("00:1A:2B:3C:4D:%1").arg(row, 2, 10, QChar('0')); }

// count polls over the subscribers in turn, each answered, every tenth not.
void fill(TSignalHistory& h, int subscribers, int count, qint64 start, qint64 stepMs)
{
    for (int k = 0; k < count; ++k) {
        const int row = 1 + k % subscribers;
        const qint64 t = start + k * stepMs;
        h.BeginPoll(row, address(row), t);
        if (k % 10 != 9)
            h.RecordReply(row, address(row), -10 - (k * 7) % 25, t + 50);
        h.EndPoll(t + 100);
    }
}

void memory()
{
    const size_t before = heapInUse();
    double perSample = 0;
    {
        TSignalHistory h;
        fill(h, 1, 100'000, 1'800'000'000'000, 200);
        const size_t used = heapInUse() - before;
        perSample = double(used) / 100'000;
        std::printf("memory: 100 000 samples of one subscriber: %.2f MB (%.1f bytes a sample, "
                    "%zu the sample itself)\n",
                    used / 1e6, perSample, sizeof(TSignalSample));
    }
    // The bound: 24 h at the fastest poll (one subscriber, a reply at once:
    // about one poll every 110 ms), or the sample cap, whichever is less.
    const double perDay = 24.0 * 3600 * 1000 / 110;
    const double bound = std::min<double>(perDay, TSignalHistory::kMaxSamples);
    std::printf("memory: at the bound (24 h, at most %.0f samples a subscriber): %.1f MB a "
                "subscriber\n",
                bound, bound * perSample / 1e6);
}

void recordVersusBar()
{
    TSignalHistory h;
    const QImage picture = MakeSignalTemplate();
    const int n = 20'000;
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < n; ++k) {
        QImage copy = picture;
        DrawSignalBar(copy, -10 - k % 30);
    }
    const double barNs = t.nsecsElapsed() / double(n);
    t.restart();
    fill(h, 4, n, 1'800'000'000'000, 200);
    const double recordNs = t.nsecsElapsed() / double(n);
    std::printf(
        "per reply: drawing the bar %.0f ns, recording the poll %.0f ns (%.3f of the bar)\n", barNs,
        recordNs, recordNs / barNs);
}

void redrawLongHistory()
{
    // Four subscribers polled for 24 h at 0.2 s a poll each in turn.
    TSignalHistory h;
    const qint64 now = TSignalHistory::Now();
    const int count = 24 * 3600 * 5;
    fill(h, 4, count, now - qint64(count) * 200, 200);
    TfSignalHistory w(h);
    w.show();
    const char* names[] = {"1 min", "5 min", "15 min", "all (24 h)"};
    for (int range = 0; range < 4; ++range) {
        w.cbRange->setCurrentIndex(range);
        QElapsedTimer t;
        t.start();
        const int rounds = 5;
        for (int k = 0; k < rounds; ++k) {
            w.Refresh();
            w.grab(); // the whole window painted
        }
        std::printf("window redraw over %d samples, range %s: %.1f ms\n", count, names[range],
                    t.nsecsElapsed() / 1e6 / rounds);
    }
}

// A day of four subscribers (about 409 000 samples, 21.8 MB before the local
// date-and-time column) exported before (on the UI thread, the zone read for
// every sample) and now (on another thread), with the longest the UI thread
// went without serving a 5 ms timer meanwhile.
void exportDay()
{
    TSignalHistory h;
    const qint64 now = TSignalHistory::Now();
    const int count = 409'000;
    const qint64 step = 24LL * 3600 * 1000 / count;
    fill(h, 4, count, now - count * step, step);
    int samples = 0;
    for (int i = 0; i < h.SubscriberCount(); ++i)
        samples += int(h.Samples(i).size());
    TfSignalHistory w(h);
    w.show();
    RunEventsFor(200);
    QTemporaryDir dir;
    struct Figures {
        double ms = 0, longestGapMs = 0, mb = 0;
    };
    auto measure = [&](const std::function<void()>& start, const std::function<bool()>& done,
                       const QString& path) {
        Figures f;
        QElapsedTimer gap, total;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            f.longestGapMs = std::max(f.longestGapMs, gap.nsecsElapsed() / 1e6);
            gap.restart();
        });
        tick.start();
        gap.start();
        total.start();
        start();
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        f.ms = total.nsecsElapsed() / 1e6;
        f.longestGapMs = std::max(f.longestGapMs, gap.nsecsElapsed() / 1e6);
        f.mb = QFileInfo(path).size() / 1e6;
        return f;
    };
    const QString oldPath = dir.filePath(QStringLiteral("before.csv"));
    bool oldDone = false;
    const Figures old = measure([&] { oldDone = before::SaveCsv(h, oldPath) || true; },
                                [&] { return oldDone; }, oldPath);
    const QString newPath = dir.filePath(QStringLiteral("now.csv"));
    QSignalSpy finished(&w, &TfSignalHistory::exportFinished);
    const Figures cur =
        measure([&] { w.ExportCsv(newPath); }, [&] { return !finished.isEmpty(); }, newPath);
    std::printf("CSV export of %d samples (24 h, 4 subscribers), before | now:\n", samples);
    std::printf("  until written     %7.0f ms | %7.0f ms  (%.3f)\n", old.ms, cur.ms,
                cur.ms / old.ms);
    std::printf("  longest UI stall  %7.0f ms | %7.0f ms\n", old.longestGapMs, cur.longestGapMs);
    std::printf("  file              %7.1f MB | %7.1f MB (a local date-and-time column more)\n",
                old.mb, cur.mb);
}

struct PollFigures {
    double cycleMs = 0;
    double uiCpuMsPerCycle = 0;
};

PollFigures pollFor(const emu::PtyEmulator& emulator, int ms)
{
    const int before = emulator.commandLog().size();
    const double cpu0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    RunEventsFor(ms);
    const double cpu = CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    QList<qint64> firsts;
    const QList<emu::SeenCommand> log = emulator.commandLog();
    for (int k = before; k < log.size(); ++k)
        if (log[k].text == "SEND RSSI 0")
            firsts << log[k].msSinceStart;
    PollFigures f;
    if (firsts.size() >= 2) {
        const int cycles = firsts.size() - 1;
        f.cycleMs = double(firsts.last() - firsts.first()) / cycles;
        f.uiCpuMsPerCycle = cpu / (double(ms) / f.cycleMs);
    }
    return f;
}

void pollCycle(int seconds)
{
    emu::PtyEmulator emulator;
    emulator.setSubscribers(emu::DeviceModel::sampleSubscribers(4));
    emulator.setMapped(true);
    emulator.setDrift(true);
    if (!emulator.start()) {
        std::printf("emulator: %s\n", qPrintable(emulator.errorString()));
        return;
    }
    ResetProgramState();
    CreateApplicationWindows();
    Form1->ComPort->Port = emulator.slavePath();
    Form1->ComPort->Open();
    Form1->ShowPage(3);
    Form1->sbRSSI->click();
    RunEventsFor(1000);

    // Closed and open in turn, so that drift of the machine falls on both.
    PollFigures closed, open;
    const int rounds = 3;
    for (int r = 0; r < rounds; ++r) {
        const PollFigures c = pollFor(emulator, seconds * 1000 / rounds);
        // Showing the window (made at the first showing) is not a poll's cost.
        ShowSignalHistoryWindow();
        fSignalHistory->cbRange->setCurrentIndex(0);
        RunEventsFor(1000);
        const PollFigures o = pollFor(emulator, seconds * 1000 / rounds);
        fSignalHistory->hide();
        RunEventsFor(1000);
        closed.cycleMs += c.cycleMs / rounds;
        closed.uiCpuMsPerCycle += c.uiCpuMsPerCycle / rounds;
        open.cycleMs += o.cycleMs / rounds;
        open.uiCpuMsPerCycle += o.uiCpuMsPerCycle / rounds;
    }
    Form1->sbRSSI->click();
    std::printf("poll cycle over 4 subscribers, window closed | open:\n");
    std::printf("  cycle length      %7.1f ms | %7.1f ms  (%.3f)\n", closed.cycleMs, open.cycleMs,
                open.cycleMs / closed.cycleMs);
    std::printf("  UI thread CPU     %7.2f ms | %7.2f ms a cycle (%.2f)\n", closed.uiCpuMsPerCycle,
                open.uiCpuMsPerCycle, open.uiCpuMsPerCycle / closed.uiCpuMsPerCycle);
    DestroyApplicationWindows();
}
} // namespace

int main(int argc, char** argv)
{
    HeadlessRun headless;
    QApplication app(argc, argv);
    InitDialogTitle();
    const int seconds = argc > 1 ? std::max(3, atoi(argv[1])) : 12;
    memory();
    recordVersusBar();
    redrawLongHistory();
    exportDay();
    pollCycle(seconds);
    return 0;
}
