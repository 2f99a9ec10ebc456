// rflink: the wizard's steps from the command line. One subcommand a run;
// results on stdout, notices and the trace on stderr, the outcome in the
// exit code.
#include "cli/CliEachPort.h"
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliSignals.h"
#include "cli/Subcommands.h"
#include "platform/uVersionInfo.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace {

// Picks a subcommand by the first argument and turns its outcome into the process's exit code. One
// table drives both the dispatch and the help text, so an entry added there is runnable and listed
// at once. Help and version requests are answered before the lookup; an unknown name is a usage
// error. Subcommands report trouble by throwing Failure, which is caught in main after their
// locals, the session among them, have been destroyed.
struct Subcommand {
    const char* name;
    const char* summary;
    int (*run)(const QStringList&);
};

const Subcommand kSubcommands[] = {
    {"ports", "последовательные порты компьютера", cli::RunPorts},
    {"identify", "опознать базовое устройство (GETVER); --search: автонастройка порта",
     cli::RunIdentify},
    {"set-mode", "записать режим работы устройства (SET_COMM_PAR) и проверить его (PING)",
     cli::RunSetMode},
    {"network", "состояние сети (STATE), --search: поиск сети (RECONF); таблица устройств",
     cli::RunNetwork},
    {"rssi", "уровень сигнала абонентов (SEND RSSI n)", cli::RunRssi},
    {"send", "передать текст устройству и показать ответ", cli::RunSend},
    {"commission", "ввод в эксплуатацию целиком: опознание, режим, сеть, опрос, отчёт",
     cli::RunCommission},
};

QString generalHelp()
{
    QString text =
        QStringLiteral("Использование: rflink [общие параметры] <команда> [параметры]\n\n"
                       "Шаги мастера RFLinkSetup из командной строки.\n\n"
                       "Команды:\n");
    for (const Subcommand& s : kSubcommands)
        text += QStringLiteral("  %1 %2\n")
                    .arg(QString::fromUtf8(s.name), -10)
                    .arg(QString::fromUtf8(s.summary));
    text += QStringLiteral(
        "\nrflink help <команда>, rflink <команда> --help — параметры команды; man rflink — "
        "описание.\n"
        "Общие параметры (до или после команды): -p, --port; -l, --line; -j, --json; -q, "
        "--quiet; --trace; --timeout. Без --port и --line — RFLINK_PORT и RFLINK_LINE.\n"
        "  --version  версия программы\n\n");
    return text + cli::ExitCodesHelp();
}

const Subcommand* findSubcommand(const QString& name)
{
    for (const Subcommand& s : kSubcommands)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

bool isHelp(const QString& a)
{
    return a == QLatin1String("--help") || a == QLatin1String("-h") ||
           a == QLatin1String("--help-all") || a == QLatin1String("-?");
}

// Whether a common option before the subcommand takes the next argument as
// its value ("-p ttyUSB0", "--line 19200,8,N,1", "-jp ttyUSB0").
bool takesNext(const QString& a)
{
    if (a.startsWith(QLatin1String("--")))
        return a == QLatin1String("--port") || a == QLatin1String("--line") ||
               a == QLatin1String("--timeout");
    // Short options run together; one that takes a value takes the rest.
    for (qsizetype i = 1; i < a.size(); ++i)
        if (a[i] == QLatin1Char('p') || a[i] == QLatin1Char('l'))
            return i == a.size() - 1;
    return false;
}

int usageFailure(const QString& message)
{
    cli::PrintFailure(cli::Failure{cli::exUsage, message});
    return cli::exUsage;
}

// What the run's code becomes when stdout failed meanwhile.
int finalCode(int code)
{
    if (cli::OutputError() == EPIPE || cli::StopSignal() == SIGPIPE)
        return 128 + SIGPIPE;
    if (cli::OutputError() && code == cli::exDone)
        return cli::exRefused;
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // The report is laid out with fonts and printed to PDF: that takes the
    // GUI application, on no screen (the command line may run over SSH).
    bool report = false;
    for (int i = 1; i < argc; ++i)
        report = report || std::strcmp(argv[i], "commission") == 0;
    if (report && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app =
        report ? std::make_unique<QGuiApplication>(argc, argv)
               : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rflink"));
    cli::WatchSignals();

    // Qt's own parser messages in Russian, as everything else the user reads.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);

    const QStringList args = QCoreApplication::arguments();
    // Usage errors honour --json too, before any parser has read it.
    cli::SetJsonOutput(args.contains(QStringLiteral("--json")) ||
                       args.contains(QStringLiteral("-j")));
    // One run of several, on this port: its lines say so.
    cli::SetLabel(qEnvironmentVariable(cli::kOnePortVariable));

    // Common options may come before the subcommand; they are handed to it.
    QStringList common;
    qsizetype at = 1;
    for (; at < args.size(); ++at) {
        const QString& a = args[at];
        if (!a.startsWith(QLatin1Char('-')) || a == QLatin1String("-"))
            break;
        if (isHelp(a)) {
            cli::PrintHelp(generalHelp());
            return finalCode(cli::exDone);
        }
        if (a == QLatin1String("--version") || a == QLatin1String("-v")) {
            cli::PrintHelp(QStringLiteral("rflink %1\n").arg(ProgramVersion()));
            return finalCode(cli::exDone);
        }
        common << a;
        if (takesNext(a) && at + 1 < args.size())
            common << args[++at];
    }

    QString first = args.value(at);
    QStringList rest = args.mid(at + 1);
    if (first == QLatin1String("help")) {
        // "rflink help identify" is "rflink identify --help".
        if (rest.isEmpty()) {
            cli::PrintHelp(generalHelp());
            return finalCode(cli::exDone);
        }
        first = rest.first();
        rest = QStringList{QStringLiteral("--help")};
    }
    const Subcommand* command = findSubcommand(first);
    if (!command)
        return finalCode(usageFailure(
            first.isEmpty()
                ? QStringLiteral("не указана команда (rflink --help)")
                : QStringLiteral("неизвестная команда \"%1\" (rflink --help)").arg(first)));
    cli::SetSubcommand(first);

    // The subcommand's parser sees "rflink <command>" as the program name.
    const QStringList subArgs = QStringList{QStringLiteral("rflink ") + first} + common + rest;
    int code = cli::exDone;
    try {
        code = command->run(subArgs);
    } catch (const cli::Failure& f) {
        cli::PrintFailure(f);
        code = f.code;
    } catch (const cli::RunPerPort& each) {
        code = cli::RunOnEachPort(args.mid(1), each.ports);
    }
    return finalCode(code);
}
