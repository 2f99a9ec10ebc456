// rflink: the wizard's steps from the command line. One subcommand a run;
// results on stdout, notices and the trace on stderr, the outcome in the
// exit code.
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/Subcommands.h"
#include "platform/uVersionInfo.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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

// The order here is the order in the help. The texts are UTF-8 and are decoded with fromUtf8 where
// they are used.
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
};

QString generalHelp()
{
    QString text = QStringLiteral("Использование: rflink <команда> [параметры]\n\n"
                                  "Шаги мастера RFLinkSetup из командной строки.\n\n"
                                  "Команды:\n");
    // The negative width aligns to the left: "ports" is filled with five blanks to 10 characters,
    // so the summaries line up. A name longer than 10 would push its summary to the right.
    for (const Subcommand& s : kSubcommands)
        text += QStringLiteral("  %1 %2\n")
                    .arg(QString::fromUtf8(s.name), -10)
                    .arg(QString::fromUtf8(s.summary));
    text += QStringLiteral("\nrflink <команда> --help — параметры команды; man rflink — описание.\n"
                           "  --version  версия программы\n\n");
    return text + cli::ExitCodesHelp();
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the arguments are read and the translator is installed, as both go
    // through the application object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rflink"));

    // Qt's own parser messages in Russian, as everything else the user reads.
    QTranslator qtTranslator;
    // If the translation is not found, the run goes on with Qt's built-in English messages. The
    // translator is a local of main because Qt does not take ownership and it must stay alive
    // while installed.
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);

    QStringList args = QCoreApplication::arguments();
    // Usage errors honour --json too, before any parser has read it.
    cli::SetJsonOutput(args.contains(QStringLiteral("--json")));

    // value() gives an empty string when there is no such argument, so a bare "rflink" needs no
    // size check and reaches the "no command" message below.
    const QString first = args.value(1);
    if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
        first == QLatin1String("help")) {
        cli::PrintHelp(generalHelp());
        return cli::exDone;
    }
    if (first == QLatin1String("--version") || first == QLatin1String("-v")) {
        cli::PrintHelp(QStringLiteral("rflink %1\n").arg(ProgramVersion()));
        return cli::exDone;
    }

    const Subcommand* command = nullptr;
    // Names must match exactly, including case; abbreviations are not accepted.
    for (const Subcommand& s : kSubcommands)
        if (first == QLatin1String(s.name))
            command = &s;
    if (!command) {
        const QString message =
            first.isEmpty()
                ? QStringLiteral("не указана команда (rflink --help)")
                : QStringLiteral("неизвестная команда \"%1\" (rflink --help)").arg(first);
        cli::PrintFailure(cli::exUsage, message);
        return cli::exUsage;
    }

    // The subcommand's parser sees "rflink <command>" as the program name.
    args.removeAt(1);
    // After the removal the list again begins with a program name, as QCommandLineParser expects:
    // "rflink rssi --count 5" becomes "rflink rssi", "--count", "5".
    args[0] = QStringLiteral("rflink ") + QString::fromUtf8(command->name);
    try {
        return command->run(args);
    } catch (const cli::Failure& f) {
        // The shown flag travels with the failure; the subcommands set it where the text comes
        // from the host's LastNotice. Other exception types are not caught here.
        cli::PrintFailure(f.code, f.message, f.shown);
        return f.code;
    }
}
