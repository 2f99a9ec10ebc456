/*
 * Turns a subcommand's command line into checked values and converts line modes to and from text.
 * A subcommand builds its parser with AddTo and Describe, runs ParseOrFail, and then ReadCommon
 * takes the shared options out of the parsed result, falling back to environment variables. Bad
 * input leaves as a thrown Failure, several ports as a thrown RunPerPort, while the plain text
 * parsers return nothing and let the caller word the message.
 */
#include "cli/CliOptions.h"

#include "cli/CliOutput.h"

#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>

namespace cli {

namespace {

const TBaudRate kDeviceRates[] = {br4800, br9600, br14400, br19200, br38400, br57600, br115200};

QChar parityLetter(TParityBits p)
{
    switch (p) {
    case prNone: return QLatin1Char('N');
    case prOdd: return QLatin1Char('O');
    case prEven: return QLatin1Char('E');
    case prMark: return QLatin1Char('M');
    case prSpace: return QLatin1Char('S');
    }
    // Reached only by a value outside the enum; with no default label the compiler can warn about
    // an unhandled enumerator.
    return QLatin1Char('?');
}

QString stopText(TStopBits s)
{
    switch (s) {
    case sbOneStopBit: return QStringLiteral("1");
    case sbOne5StopBits: return QStringLiteral("1.5");
    case sbTwoStopBits: return QStringLiteral("2");
    }
    return QString();
}

} // namespace

QString LineModeShort(const LineMode& mode)
{
    // The data bits enum counts up from five bits, so 8 is held as 3 and 5 is added back;
    // ParsePortLine subtracts the same 5.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(BaudRateToInt(mode.baud))
        .arg(5 + int(mode.dataBits))
        .arg(parityLetter(mode.parity))
        .arg(stopText(mode.stopBits));
}

QString LineModeArgument(const LineMode& mode)
{
    // The commas and the spelling "1.5" must stay within what ParsePortLine accepts, or a printed
    // mode could not be given back to --line.
    return QStringLiteral("%1,%2,%3,%4")
        .arg(BaudRateToInt(mode.baud))
        .arg(5 + int(mode.dataBits))
        .arg(parityLetter(mode.parity))
        .arg(stopText(mode.stopBits));
}

QString PortCannotSet(const LineMode& mode)
{
#ifndef Q_OS_WIN
    // The port would quietly run at one stop bit.
    if (mode.stopBits == sbOne5StopBits)
        return QStringLiteral("1.5 стоп-бита: последовательный порт Linux их не задаёт (1 или "
                              "2)");
#else
    (void)mode;
#endif
    return QString();
}

std::optional<LineMode> ParsePortLine(const QString& text)
{
    // "19200,8,N,1", "19200 8 N 1" or "19200 8N1"
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d+)\\s*[, ]\\s*([5-8])\\s*[, ]?\\s*([NOEMSnoems])\\s*[, ]?\\s*"
                       "(1|1\\.5|2)\\s*$"));
    // A separator is required only after the rate, where the digits would otherwise run together;
    // "19200 8N1" gives 19200, 8, N and 1. For "1.5" the pattern first tries "1", fails at the end
    // anchor and goes on to the longer alternative.
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    LineMode mode;
    bool ok = false;
    const int rate = m.captured(1).toInt(&ok);
    // The pattern sets no limit on the digits, so a rate such as 99999999999 matches but overflows
    // int and is refused here.
    if (!ok)
        return std::nullopt;
    mode.baud = IntToBaudRate(rate);
    if (mode.baud == brCustom)
        return std::nullopt;
    // The pattern admits 5 to 8 only, so the cast gets 0 to 3.
    mode.dataBits = TDataBits(m.captured(2).toInt() - 5);
    switch (m.captured(3).toUpper().at(0).toLatin1()) {
    case 'N': mode.parity = prNone; break;
    case 'O': mode.parity = prOdd; break;
    case 'E': mode.parity = prEven; break;
    case 'M': mode.parity = prMark; break;
    // Only S can arrive here, since the pattern lets no other letter through.
    default: mode.parity = prSpace; break;
    }
    const QString stop = m.captured(4);
    mode.stopBits = stop == QLatin1String("1")     ? sbOneStopBit
                    : stop == QLatin1String("1.5") ? sbOne5StopBits
                                                   : sbTwoStopBits;
    return mode;
}

bool IsDeviceMode(const LineMode& mode)
{
    // Narrower than ParsePortLine: "9600,7,E,1" passes, while "9600,5,N,1" or mark parity is valid
    // for the PC's port but not here.
    return std::find(std::begin(kDeviceRates), std::end(kDeviceRates), mode.baud) !=
               std::end(kDeviceRates) &&
           (mode.dataBits == dbSeven || mode.dataBits == dbEight) &&
           (mode.parity == prNone || mode.parity == prOdd || mode.parity == prEven) &&
           (mode.stopBits == sbOneStopBit || mode.stopBits == sbTwoStopBits);
}

std::optional<LineMode> ParseDeviceLine(const QString& text)
{
    const auto mode = ParsePortLine(text);
    if (!mode || !IsDeviceMode(*mode))
        return std::nullopt;
    return mode;
}

std::optional<LineMode> TemplateMode(const QString& name)
{
    // The first template whose name or label equals the text wins; parts of a name do not match.
    for (const LineSettings::TLineTemplate& t : LineSettings::Templates()) {
        if (name.compare(t.name, Qt::CaseInsensitive) == 0 ||
            name.compare(t.label, Qt::CaseInsensitive) == 0)
            return t.mode;
    }
    return std::nullopt;
}

QStringList TemplateNames()
{
    QStringList names;
    for (const LineSettings::TLineTemplate& t : LineSettings::Templates())
        names << t.name;
    return names;
}

void CommonOptions::AddTo(QCommandLineParser& parser, const QString& timeoutHelp)
{
    parser.addOption(port);
    parser.addOption(line);
    if (!timeoutHelp.isEmpty()) {
        // The parser keeps its own copy of an option, so the description has to be set before
        // addOption.
        timeout.setDescription(timeoutHelp);
        parser.addOption(timeout);
    }
    parser.addOption(trace);
    parser.addOption(json);
    parser.addOption(quiet);
    parser.addOption(save);
}

int ReadNumber(const QCommandLineParser& parser, const QString& option, int min, int max)
{
    bool ok = false;
    const QString text = parser.value(option);
    const int value = text.toInt(&ok);
    // Both limits are included. An option that is absent and has no default reads as empty text
    // and fails as well, so callers check for it first.
    if (!ok || value < min || value > max)
        throw Failure{exUsage, QStringLiteral("--%1: ожидается целое число от %2 до %3, указано "
                                              "\"%4\"")
                                   .arg(option)
                                   .arg(min)
                                   .arg(max)
                                   .arg(text)};
    return value;
}

namespace {

std::optional<LineMode> readLine(const QString& text, const QString& source)
{
    const auto mode = ParsePortLine(text);
    if (!mode)
        throw Failure{exUsage, QStringLiteral("%1: неверные параметры линии \"%2\" (пример: "
                                              "19200,8,N,1)")
                                   .arg(source, text)};
    // Checked after parsing, so that a well-formed mode the system cannot set gets its own reason
    // instead of the syntax example.
    if (const QString lacking = PortCannotSet(*mode); !lacking.isEmpty())
        throw Failure{exUsage, QStringLiteral("%1: \"%2\": %3").arg(source, text, lacking)};
    return mode;
}

} // namespace

Common ReadCommon(const QCommandLineParser& parser, const CommonOptions& options)
{
    Common c;
    c.trace = parser.isSet(options.trace);
    c.json = parser.isSet(options.json);
    c.quiet = parser.isSet(options.quiet);
    c.save = parser.isSet(options.save);
    // Comes before the first check that can throw, so that an error in a later option is already
    // reported under --json and --quiet.
    ApplyOutputOptions(c);

    if (parser.isSet(options.line))
        c.line = readLine(parser.value(options.line), QStringLiteral("--line"));
    else if (!qEnvironmentVariableIsEmpty("RFLINK_LINE"))
        c.line = readLine(qEnvironmentVariable("RFLINK_LINE"), QStringLiteral("RFLINK_LINE"));
    // Found on the command line (only where the subcommand offers it).
    if (parser.optionNames().contains(QStringLiteral("timeout")))
        c.timeoutMs = ReadNumber(parser, QStringLiteral("timeout"), 1, 3600000);
    for (const QString& port : parser.values(options.port)) {
        // Only the test trims; the name is kept as it was typed.
        if (port.trimmed().isEmpty())
            throw Failure{exUsage, QStringLiteral("--port: пустое имя порта")};
        c.ports << port;
    }
    // The same port given twice would otherwise start two runs competing for one device. Names are
    // compared as text, so ttyUSB0 and /dev/ttyUSB0 remain two.
    c.ports.removeDuplicates();
    if (c.ports.isEmpty() && !qEnvironmentVariableIsEmpty("RFLINK_PORT"))
        c.ports << qEnvironmentVariable("RFLINK_PORT");
    // A run on one of several ports takes its port from its parent run.
    if (!qEnvironmentVariableIsEmpty(kOnePortVariable))
        c.ports = QStringList{qEnvironmentVariable(kOnePortVariable)};
    // Thrown last, so that a bad --line or --timeout fails once here rather than once in every
    // child.
    if (c.ports.size() > 1)
        throw RunPerPort{c.ports};
    // Empty when neither an option nor the environment named a port.
    c.port = c.ports.value(0);
    return c;
}

void ApplyOutputOptions(const Common& common)
{
    SetJsonOutput(common.json);
    SetQuiet(common.quiet);
}

void Describe(QCommandLineParser& parser, const QString& description)
{
    parser.setApplicationDescription(description + QStringLiteral("\n\n") + ExitCodesHelp());
    parser.addHelpOption();
}

void RejectPositional(const QCommandLineParser& parser)
{
    if (!parser.positionalArguments().isEmpty())
        throw Failure{
            exUsage,
            QStringLiteral("лишний аргумент \"%1\"").arg(parser.positionalArguments().first())};
}

void ParseOrFail(QCommandLineParser& parser, const QStringList& arguments)
{
    // parse() only reports errors, whereas process() would print and exit by itself, bypassing
    // Failure. It skips the first argument as the program name, so the list must begin with the
    // name to show in the usage line.
    if (!parser.parse(arguments))
        throw Failure{exUsage, parser.errorText()};
    // --help-all is offered by the parser beside --help; there are no
    // further options to show, but it must not be taken for a run.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        // The usage line names the program as it was called; it is
        // "rflink <subcommand>" here. Its first line: "<Usage>: <program> ...".
        QString text = parser.helpText();
        // In "Usage: /usr/bin/rflink [options]" from is 5 and to is 22, so the 15 characters
        // starting at 7 are replaced. If no blank follows on the first line, the text stays as it
        // is.
        const qsizetype from = text.indexOf(QLatin1String(": "));
        const qsizetype to = from < 0 ? -1 : text.indexOf(QLatin1Char(' '), from + 2);
        if (to > 0 && to < text.indexOf(QLatin1Char('\n')))
            text.replace(from + 2, to - from - 2, arguments.value(0));
        PrintHelp(text);
        // Help that could not be written out ends with exRefused, so a script does not take it for
        // success.
        std::exit(OutputError() ? exRefused : exDone);
    }
}

} // namespace cli
