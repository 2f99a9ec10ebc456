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
#include <optional>

namespace cli {

enum ExitCode : int {
    exDone = 0,
    exRefused = 1,    // the device answered but refused or reported a failure
    exUsage = 2,      // bad usage
    exPortFailed = 3, // the port could not be opened or failed
    exNoAnswer = 4,   // no answer within the time-out
    exInterrupted = 130,
};

// Ends the subcommand with an exit code; the message (if any) goes to stderr
// (and into the JSON document with --json).
struct Failure {
    ExitCode code;
    QString message;
    bool shown = false; // the message is on stderr already (a notice of the link)
};

// The four line parameters, as the link holds them.
using LineMode = TLineMode;

// "19200 8 N 1"
QString LineModeShort(const LineMode& mode);

// --line for the PC's port: any rate the port knows, 5 to 8 data bits,
// parity N/O/E/M/S, 1, 1.5 or 2 stop bits; "19200,8,N,1" (blanks allowed
// in place of the commas, "19200 8N1" too). Nothing when it does not parse.
std::optional<LineMode> ParsePortLine(const QString& text);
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
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Последовательный порт (ttyUSB0, /dev/ttyS0, путь "
                                           "/dev/serial/by-id/…); без него — порт из настроек "
                                           "мастера."),
                            QStringLiteral("порт")};
    QCommandLineOption line{QStringLiteral("line"),
                            QStringLiteral("Параметры линии ПК, например 19200,8,N,1; без него — "
                                           "из настроек мастера."),
                            QStringLiteral("режим")};
    QCommandLineOption timeout{QStringLiteral("timeout"),
                               QStringLiteral("Время ожидания ответа, мс."), QStringLiteral("мс")};
    QCommandLineOption trace{QStringLiteral("trace"),
                             QStringLiteral("Весь обмен с устройством в stderr, с метками "
                                            "времени; отправленные строки помечены \">\".")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("Результат в JSON (ключи описаны в man rflink).")};
    QCommandLineOption save{QStringLiteral("save"),
                            QStringLiteral("После успеха записать порт и его параметры в "
                                           "настройки мастера.")};

    // timeoutHelp: what --timeout governs in this subcommand; empty: no --timeout.
    void AddTo(QCommandLineParser& parser, const QString& timeoutHelp);
};

// What the common options asked for, read and checked.
struct Common {
    QString port; // as given, or the stored port
    std::optional<LineMode> line;
    std::optional<int> timeoutMs;
    bool trace = false;
    bool json = false;
    bool save = false;
};

// Reads and checks the common options (throws Failure exUsage).
Common ReadCommon(const QCommandLineParser& parser, const CommonOptions& options);

// A whole number from min to max, or Failure exUsage naming the option.
int ReadNumber(const QCommandLineParser& parser, const QString& option, int min, int max);

// The subcommand's description (the exit codes follow it) and --help.
void Describe(QCommandLineParser& parser, const QString& description);
// Failure exUsage when arguments remain that the subcommand does not take.
void RejectPositional(const QCommandLineParser& parser);

// Parses a subcommand's arguments; --help prints and exits 0, an unknown
// option or a missing value throws Failure exUsage.
void ParseOrFail(QCommandLineParser& parser, const QStringList& arguments);

} // namespace cli
