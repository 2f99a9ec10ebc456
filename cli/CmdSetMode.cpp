// rflink set-mode: the line-mode step's "Записать" — SET_COMM_PAR with the
// mode, the PC's port follows once the base has confirmed it, PING checks it.
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Subcommands.h"
#include "link/uLineSettings.h"
#include "link/uProtocol.h"

namespace cli {

namespace {
// Sets a new line mode on the base and then moves the PC's port to it. The mode is settled
// completely from the arguments, by template or by text, before the port is opened, so a usage
// error changes nothing. After that the order matters: the command and its confirmation travel at
// the old mode, the port is reopened at the new one, and PING shows whether both ends meet there.
const int kWriteWaitMs = 1000;
} // namespace

int RunSetMode(const QStringList& arguments)
{
    QCommandLineParser parser;
    Describe(parser, QStringLiteral(
                         "Записать режим работы базового устройства (SET_COMM_PAR), перевести на "
                         "него порт ПК и проверить связь (PING), как кнопка «Записать» шага 3.\n"
                         "Режим: скорость 4800…115200, данные 7 или 8, чётность N/O/E, стоп-биты 1 "
                         "или 2, например: rflink set-mode 19200 8N1; или шаблон: --template %1.")
                         .arg(TemplateNames().join(QStringLiteral(", "))));
    CommonOptions common;
    common.AddTo(parser, QStringLiteral("Ожидание подтверждения (SET_COMM_PAR_OK) и ответа на "
                                        "PING, мс; по умолчанию 1000."));
    QCommandLineOption templateOption(QStringLiteral("template"),
                                      QStringLiteral("Шаблон настроек шага 3: %1.")
                                          .arg(TemplateNames().join(QStringLiteral(", "))),
                                      QStringLiteral("имя"));
    parser.addOption(templateOption);
    parser.addPositionalArgument(QStringLiteral("режим"),
                                 QStringLiteral("Режим устройства, например 19200 8N1."),
                                 QStringLiteral("[режим]"));
    ParseOrFail(parser, arguments);

    LineMode mode;
    // Joined by spaces, so 19200 8N1 may be given as two arguments or as one quoted argument.
    const QString modeText = parser.positionalArguments().join(QLatin1Char(' '));
    if (parser.isSet(templateOption)) {
        // Two sources for the mode are refused rather than ranked, even when they would agree.
        if (!modeText.isEmpty())
            throw Failure{exUsage, QStringLiteral("--template и режим вместе: укажите одно")};
        // Empty for an unknown name; the message then lists the names that exist.
        const auto t = TemplateMode(parser.value(templateOption));
        if (!t)
            throw Failure{exUsage, QStringLiteral("--template: нет шаблона \"%1\" (есть: %2)")
                                       .arg(parser.value(templateOption),
                                            TemplateNames().join(QStringLiteral(", ")))};
        mode = *t;
    } else {
        if (modeText.isEmpty())
            throw Failure{exUsage, QStringLiteral("не указан режим (например 19200 8N1) или "
                                                  "--template")};
        // Yields no value for text that is not a valid mode, so the lookups of indexes further
        // down work on a mode that was accepted.
        const auto m = ParseDeviceLine(modeText);
        if (!m)
            throw Failure{exUsage, QStringLiteral("неверный режим \"%1\": скорость 4800, 9600, "
                                                  "14400, 19200, 38400, 57600 или 115200, данные "
                                                  "7 или 8, чётность N, O или E, стоп-биты 1 или "
                                                  "2 (пример: 19200 8N1)")
                                       .arg(modeText)};
        mode = *m;
    }

    TCliSession session(ReadCommon(parser, common));
    session.Open();
    // One wait serves both commands, the confirmation and the PING, so a silent base can cost up
    // to twice this time in sum.
    const int wait = session.Timeout(kWriteWaitMs);

    // The command takes indexes into the lists of settings, not the values themselves. Stop bits
    // go before parity here, the other way round from 8N1 notation; swapping the two would still
    // compile if both are plain integers, but would set a wrong mode.
    const QString line = Protocol::ComposeSetCommPar(
        LineSettings::BaudRateIndex(mode.baud), LineSettings::DataBitsIndex(mode.dataBits),
        LineSettings::StopBitsIndex(mode.stopBits), LineSettings::ParityIndex(mode.parity));
    // Not quiet, as the step sends it: the engine names a time-out itself.
    if (session.Send(line, ckSetLineParams, wait, false) != crDone)
        throw Failure{exNoAnswer, session.Host().LastNotice, true};

    // Done only after the confirmation: the base sends that at the old mode, and a port switched
    // earlier could not read it.
    session.Reopen(mode);
    // Quiet, because a missing answer gets its own message below, which says that the mode was set
    // all the same.
    const bool answered = session.Send(Protocol::CmdPing, ckPing, wait, true) == crDone;
    PendingCommand = ckNone;

    // The base and the port run at the new mode either way.
    if (!answered)
        throw Failure{exNoAnswer, QStringLiteral("Режим работы установлен успешно, но ответ от "
                                                 "устройства не получен")};
    // Settings are saved only once PING was answered at the new mode; without an answer the
    // exception leaves first.
    session.SaveIfAsked();
    // Taken after the port was reopened, so it describes the port at the new mode.
    QJsonObject result = session.PortJson();
    result.insert(QStringLiteral("command"), line);
    // This and the next value are constants because a missing confirmation or a silent PING has
    // already thrown.
    result.insert(QStringLiteral("confirmed"), true);
    result.insert(QStringLiteral("pingAnswered"), true);
    PrintLine(QStringLiteral("Настройки приняты: ") + LineModeText(mode));
    PrintJson(result);
    return exDone;
}

} // namespace cli
