// rflink-emulator: an emulated base on a pseudo-terminal, for trying the
// wizard (or any serial terminal) without hardware. Prints the slave path and
// runs until SIGINT or SIGTERM.

#include "emulator/PtyEmulator.h"
#include "uVersionDefs.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Turns the command line into a DeviceModel, hands it to a PtyEmulator and then sits in the event
// loop. Options are checked before the device exists, so a bad one ends the program with nothing
// opened. Two paths lead into the loop from outside it: a signal arrives as a byte through
// signalPipe, and with --verbose each command heard comes over from the emulator's I/O thread. The
// handler can reach nothing but globals, hence the descriptors here: [1] is written by it, [0] is
// watched by the loop.
int signalPipe[2] = {-1, -1};

// Runs at an arbitrary point of the program, so it keeps to write(), which is async-signal-safe;
// quitting from here through Qt would not be.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// Exit code 2 sets a bad command line apart from the 1 returned when the device fails to start.
// Callers rely on it not returning: they go on as if their value were valid.
[[noreturn]] void usageError(const QString& message)
{
    std::fprintf(stderr, "rflink-emulator: %s\n", qPrintable(message));
    std::exit(2);
}

// Both bounds are included, and defaults pass the same check as typed values. "--data-bits 9" ends
// the program with "--data-bits wants a number from 7 to 8".
int intOption(const QCommandLineParser& parser, const QString& name, int min, int max)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < min || value > max)
        usageError(QStringLiteral("--%1 wants a number from %2 to %3").arg(name).arg(min).arg(max));
    return value;
}

// Keeps a logged command on one line: "PING" plus CR LF becomes PING\x0d\x0a. The backslash is
// escaped too, as \x5c, so a literal one can't be mistaken for an escape.
QByteArray printable(const QByteArray& bytes)
{
    QByteArray out;
    // Unsigned, so that a byte from 0x80 up gives two hex digits and not a negative number.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\')
            out += char(c);
        else
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rflink-emulator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RFLINK_VERSION_SHOWN));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Emulated base modem on a pseudo-terminal."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("baud"), QStringLiteral("Baud rate of the device (4800)."),
         QStringLiteral("rate"), QStringLiteral("4800")},
        {QStringLiteral("data-bits"), QStringLiteral("Data bits, 7 or 8 (7)."), QStringLiteral("n"),
         QStringLiteral("7")},
        {QStringLiteral("parity"), QStringLiteral("none, odd or even (even)."), QStringLiteral("p"),
         QStringLiteral("even")},
        {QStringLiteral("stop-bits"), QStringLiteral("Stop bits, 1 or 2 (2)."), QStringLiteral("n"),
         QStringLiteral("2")},
        {QStringLiteral("subscribers"), QStringLiteral("Subscribers, 0 to 4 (4)."),
         QStringLiteral("n"), QStringLiteral("4")},
        {QStringLiteral("search-ms"), QStringLiteral("Time the network search takes (3000)."),
         QStringLiteral("ms"), QStringLiteral("3000")},
        {QStringLiteral("mapped"), QStringLiteral("Start with the network already mapped.")},
        {QStringLiteral("silent"), QStringLiteral("Hear everything, answer nothing.")},
        {QStringLiteral("banner-delay-ms"), QStringLiteral("Delay before the version banner (0)."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("banner"), QStringLiteral("Version banner."), QStringLiteral("text")},
        {QStringLiteral("address"),
         QStringLiteral("A subscriber's address (17 characters); once per subscriber, in order."),
         QStringLiteral("text")},
        {QStringLiteral("no-pacing"),
         QStringLiteral("Send replies at once, not at the line's speed.")},
        {QStringLiteral("verbose"), QStringLiteral("Print every command heard on stderr.")},
    });
    // Exits by itself on --help, --version or an unknown option.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        usageError(
            QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    emu::LineMode mode;
    mode.baud = intOption(parser, QStringLiteral("baud"), 50, 4000000);
    mode.dataBits = intOption(parser, QStringLiteral("data-bits"), 7, 8);
    mode.stopBits = intOption(parser, QStringLiteral("stop-bits"), 1, 2);
    const QString parity = parser.value(QStringLiteral("parity")).toLower();
    if (parity == QLatin1String("none"))
        mode.parity = emu::Parity::None;
    else if (parity == QLatin1String("odd"))
        mode.parity = emu::Parity::Odd;
    else if (parity == QLatin1String("even"))
        mode.parity = emu::Parity::Even;
    else
        usageError(QStringLiteral("--parity wants none, odd or even"));

    emu::DeviceModel model;
    model.setMode(mode);
    QList<emu::Subscriber> subscribers =
        emu::DeviceModel::sampleSubscribers(intOption(parser, QStringLiteral("subscribers"), 0, 4));
    // Addresses replace the samples from the first on: with --subscribers 2 and one --address, the
    // second subscriber keeps its sample address. The size check keeps the loop's index within the
    // list.
    const QStringList addresses = parser.values(QStringLiteral("address"));
    if (addresses.size() > subscribers.size())
        usageError(QStringLiteral("more --address than subscribers"));
    for (int i = 0; i < addresses.size(); ++i)
        subscribers[i].address = addresses[i].toLatin1();
    model.setSubscribers(subscribers);
    model.setSearchTimeMs(intOption(parser, QStringLiteral("search-ms"), 0, 600000));
    model.setBannerDelayMs(intOption(parser, QStringLiteral("banner-delay-ms"), 0, 600000));
    model.setMapped(parser.isSet(QStringLiteral("mapped")));
    // The process id as seed makes the levels drift differently from run to run.
    model.setDrift(true, quint32(::getpid()));
    // This option has no default, so setting it unasked would replace the model's own banner with
    // an empty one.
    if (parser.isSet(QStringLiteral("banner")))
        model.setBanner(parser.value(QStringLiteral("banner")).toLatin1());

    // The pair must exist before the handlers are installed, as they write to it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        usageError(QStringLiteral("socketpair failed"));
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A signal that comes before exec() isn't lost: its byte waits in the socket until the loop
    // runs.
    QSocketNotifier quitNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    emu::PtyEmulator device;
    // Set before start(), which gives the pseudo-terminal the line settings of the model's mode.
    device.setModel(model);
    device.setSilent(parser.isSet(QStringLiteral("silent")));
    device.setPacing(!parser.isSet(QStringLiteral("no-pacing")));
    if (parser.isSet(QStringLiteral("verbose"))) {
        // The signal is emitted on the I/O thread; with app as the context the lambda is queued to
        // the main thread. Connected before start() so that the first command is printed too.
        QObject::connect(
            &device, &emu::PtyEmulator::commandReceived, &app, [](const emu::SeenCommand& c) {
                // "ignored" means the line settings didn't fit the device's mode. "heard" doesn't
                // promise a reply: a --silent device answers nothing.
                std::fprintf(stderr, "%8lld ms  %6d %s%s  %s  %s\n",
                             static_cast<long long>(c.msSinceStart), c.baud,
                             c.twoStopBits ? "2stop" : "1stop", c.oddParity ? " odd" : "",
                             c.matched ? "heard " : "ignored", printable(c.text).constData());
            });
    }
    if (!device.start()) {
        std::fprintf(stderr, "rflink-emulator: %s\n", qPrintable(device.errorString()));
        return 1;
    }
    std::printf("%s\n", qPrintable(device.slavePath()));
    // Into a pipe stdout is fully buffered, so without the flush a script waiting for the path
    // would see nothing while the device runs.
    std::fflush(stdout);

    const int rc = app.exec();
    // Waits for the I/O thread to end, which is allowed here because this is the main thread.
    device.unplug();
    return rc;
}
