// What the engineer waits for and what the program holds once it is up:
// the time from the process start to its first window mapped on the X
// server, and the memory of the process left idle after that, for the
// wizard beside other programs measured the same way in the same run (a
// serial terminal such as CuteCom where it is installed, an earlier build of
// the wizard given by its path).
//
// Run on an X server of its own (xvfb-run, no window manager): the programs
// are started with the xcb platform and a fresh home each run; the bench
// watches the root window for the first MapNotify of a top-level window.
//   xvfb-run -a bench_first_window [runs] [name=program ...]   (default 10)
#include "BenchClock.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <vector>

namespace {
// A field of /proc/PID/status or smaps_rollup, in KiB.
double procKib(qint64 pid, const char* file, const QByteArray& field)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble();
    return -1;
}

struct Sample {
    double mappedMs = -1;
    double rssMib = -1;
    double pssMib = -1;
};

// One run: start, wait for the first top-level window mapped, leave it idle
// for idleMs, read its memory, end it.
Sample runOnce(xcb_connection_t* x, const QString& program, const QStringList& args, int idleMs)
{
    Sample s;
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(program);
    p.setArguments(args);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());

    // Events of earlier runs are gone before this one starts.
    while (xcb_generic_event_t* e = xcb_poll_for_event(x))
        free(e);
    const double t0 = MonotonicMs();
    p.start();
    if (!p.waitForStarted(10000))
        return s;
    const int fd = xcb_get_file_descriptor(x);
    while (s.mappedMs < 0 && MonotonicMs() - t0 < 20000) {
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, 50);
        while (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && s.mappedMs < 0)
                s.mappedMs = MonotonicMs() - t0;
            free(e);
        }
        if (p.state() != QProcess::Running)
            break;
    }
    if (s.mappedMs >= 0) {
        QThread::msleep(idleMs);
        s.rssMib = procKib(p.processId(), "status", "VmRSS") / 1024;
        s.pssMib = procKib(p.processId(), "smaps_rollup", "Pss") / 1024;
    }
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
    }
    return s;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 10;
    QList<QPair<QString, QString>> programs{
        {QStringLiteral("RFLinkSetup"), QStringLiteral(RFLINK_WIZARD)}};
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.contains(QLatin1Char('=')))
            programs.append({a.section(QLatin1Char('='), 0, 0), a.section(QLatin1Char('='), 1)});
        else
            runs = std::max(3, a.toInt());
    }
    const QString cutecom = QStandardPaths::findExecutable(QStringLiteral("cutecom"));
    if (!cutecom.isEmpty())
        programs.append({QStringLiteral("CuteCom"), cutecom});

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no X server (run under xvfb-run -a)\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    // Rounds in turn, so that a slower stretch of the machine falls on all.
    const int idleMs = 2000;
    std::vector<std::vector<Sample>> samples(programs.size());
    for (int r = 0; r < runs; ++r)
        for (int i = 0; i < programs.size(); ++i) {
            const Sample s = runOnce(x, programs[i].second, {}, idleMs);
            if (s.mappedMs < 0) {
                std::fprintf(stderr, "%s showed no window\n", qPrintable(programs[i].second));
                return 1;
            }
            samples[i].push_back(s);
        }

    std::printf("first window mapped (process start to MapNotify) and memory %d s after, "
                "medians of %d runs\n",
                idleMs / 1000, runs);
    std::vector<double> ms, rss, pss;
    for (int i = 0; i < programs.size(); ++i) {
        std::vector<double> m, r, p;
        for (const Sample& s : samples[i]) {
            m.push_back(s.mappedMs);
            r.push_back(s.rssMib);
            p.push_back(s.pssMib);
        }
        ms.push_back(Median(m));
        rss.push_back(Median(r));
        pss.push_back(Median(p));
        std::printf("%-16s first window %7.1f ms (min %7.1f)   RSS %6.1f MiB   PSS %6.1f MiB\n",
                    qPrintable(programs[i].first), ms.back(), *std::min_element(m.begin(), m.end()),
                    rss.back(), pss.back());
    }
    for (int i = 1; i < programs.size(); ++i)
        std::printf("RFLinkSetup : %-16s time %.2f   RSS %.2f   PSS %.2f\n",
                    qPrintable(programs[i].first), ms[0] / ms[i], rss[0] / rss[i], pss[0] / pss[i]);
    xcb_disconnect(x);
    return 0;
}
