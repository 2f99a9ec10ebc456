#pragma once
// What every subcommand of rflink shares: the exit codes, the common options
// and the reading of line settings, templates and numbers from the command
// line. A value that does not parse ends the run with exit 2 and a message
// that names the option.

#include "link/uLineSettings.h"
#include "platform/CPort.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

enum ExitCode : int {
    exDone = 0,
    exRefused = 1,    // the device answered but refused or reported a failure
    exUsage = 2,      // bad usage
    exPortFailed = 3, // the port could not be opened or failed
    exNoAnswer = 4,   // no answer within the time-out
    exNotMet = 5,     // commission: a link or a level required was not there
    exInterrupted = 130,
};

// Ends the subcommand with an exit code; the message (if any) goes to stderr
// and with --json into the error document, beside what the run has done.
struct Failure {
    ExitCode code;
    QString message;
    bool shown = false; // the message is on stderr already (a notice of the link)
    // The document's "code" ("timeout", "port-missing"…); empty: the exit
    // code's own ("refused", "bad-argument", "port-failed", "timeout").
    QString reason = {};
    int error = 0; // the system's errno, 0 if none
    // The device command that failed; none: the one sent last.
    std::optional<QString> command = {};
    bool documented = false; // the run's final document is out already
};

// The four line parameters, as the link holds them.
using LineMode = TLineMode;

// "19200 8 N 1"
QString LineModeShort(const LineMode& mode);

// "19200,8,N,1": the form --line reads, so that a result can be fed back.
QString LineModeArgument(const LineMode& mode);

// --line for the PC's port: any rate the port knows, 5 to 8 data bits,
// parity N/O/E/M/S, 1, 1.5 or 2 stop bits; "19200,8,N,1" (blanks allowed
// in place of the commas, "19200 8N1" too). Nothing when it does not parse.
std::optional<LineMode> ParsePortLine(const QString& text);
// What of a parsed mode this system's serial port cannot set (1.5 stop bits
// on Linux); empty when it can set all of it.
QString PortCannotSet(const LineMode& mode);
// A mode the base can be set to: the wizard's lists only (4800 … 115200,
// 7 or 8 data bits, N/O/E, 1 or 2 stop bits).
std::optional<LineMode> ParseDeviceLine(const QString& text);
bool IsDeviceMode(const LineMode& mode);
// The line-mode step's templates by name: "2.0", "Зарит", "BG-PDE" (case
// ignored; the labels as the step shows them are accepted too).
std::optional<LineMode> TemplateMode(const QString& name);
QStringList TemplateNames();

// Options every subcommand takes.
struct CommonOptions {
    QCommandLineOption port{QStringList{QStringLiteral("p"), QStringLiteral("port")},
                            QStringLiteral("Последовательный порт (ttyUSB0, /dev/ttyS0, путь "
                                           "/dev/serial/by-id/…); несколько --port — все порты "
                                           "сразу, по результату на порт. Без него — "
                                           "RFLINK_PORT или порт из настроек мастера."),
                            QStringLiteral("порт")};
    QCommandLineOption line{QStringList{QStringLiteral("l"), QStringLiteral("line")},
                            QStringLiteral("Параметры линии ПК, например 19200,8,N,1; без него — "
                                           "RFLINK_LINE или из настроек мастера."),
                            QStringLiteral("режим")};
    QCommandLineOption timeout{QStringLiteral("timeout"),
                               QStringLiteral("Время ожидания ответа, мс."), QStringLiteral("мс")};
    QCommandLineOption trace{QStringLiteral("trace"),
                             QStringLiteral("Весь обмен с устройством в stderr, с метками "
                                            "времени; отправленные строки помечены \">\".")};
    QCommandLineOption json{QStringList{QStringLiteral("j"), QStringLiteral("json")},
                            QStringLiteral("Результат в JSON (ключи описаны в man rflink).")};
    QCommandLineOption quiet{QStringList{QStringLiteral("q"), QStringLiteral("quiet")},
                             QStringLiteral("Без сообщений о ходе работы в stderr (ошибки "
                                            "остаются).")};
    QCommandLineOption save{QStringLiteral("save"),
                            QStringLiteral("После успеха записать порт и его параметры в "
                                           "настройки мастера.")};

    // timeoutHelp: what --timeout governs in this subcommand; empty: no --timeout.
    void AddTo(QCommandLineParser& parser, const QString& timeoutHelp);
};

// What the common options asked for, read and checked.
struct Common {
    QString port;      // as given (the one of this run), or the stored port
    QStringList ports; // more than one: one run per port, side by side
    std::optional<LineMode> line;
    std::optional<int> timeoutMs;
    bool trace = false;
    bool json = false;
    bool quiet = false;
    bool save = false;
};

// Thrown by ReadCommon when several ports are given: the run becomes one
// run of the same command line per port, side by side (main).
struct RunPerPort {
    QStringList ports;
};

// Set by a run on several ports for each of its children: the one port.
inline constexpr char kOnePortVariable[] = "RFLINK_ONE_PORT";

// Reads and checks the common options, RFLINK_PORT and RFLINK_LINE where
// the options are not given (throws Failure exUsage, or RunPerPort).
Common ReadCommon(const QCommandLineParser& parser, const CommonOptions& options);

// A whole number from min to max, or Failure exUsage naming the option.
int ReadNumber(const QCommandLineParser& parser, const QString& option, int min, int max);

// The subcommand's description (the exit codes follow it) and --help.
void Describe(QCommandLineParser& parser, const QString& description);
// Failure exUsage when arguments remain that the subcommand does not take.
void RejectPositional(const QCommandLineParser& parser);

// Parses a subcommand's arguments; --help (and --help-all) prints and exits
// 0, an unknown option or a missing value throws Failure exUsage. Either way
// before anything has been sent to a device.
void ParseOrFail(QCommandLineParser& parser, const QStringList& arguments);
// --json and --quiet, set as soon as they are read.
void ApplyOutputOptions(const Common& common);

} // namespace cli
