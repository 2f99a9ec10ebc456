// rflink set-mode: the line-mode step's "Записать" — SET_COMM_PAR with the
// mode, the PC's port follows once the base has confirmed it, PING checks it.
#include "cli/CmdSetMode.h"

#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Subcommands.h"
#include "ops/uStepOps.h"

namespace cli {

namespace {
// The default wait, in ms, handed to the session's Timeout for the write and the PING.
const int kWriteWaitMs = 1000;
} // namespace

// Returns only when the base has confirmed the mode and answered PING; the other outcomes leave by
// a Failure. The context is filled before anything is thrown, so a caller gets the same keys
// either way. templateArg is only echoed there; the name passed on to the write is found from the
// mode itself.
void WriteTheMode(TCliSession& session, const LineMode& mode, const QString& templateArg,
                  quint32 wait)
{
    // The template's name, as the step's template group follows its lists.
    const LineSettings::TLineTemplate* t = LineSettings::TemplateOf(mode);
    // A mode that matches no template goes with an empty name. One typed by hand that happens to
    // match a template goes with that template's label.
    const StepOps::TWriteResult w =
        StepOps::WriteLineMode(session.Port(), mode, t ? t->label : QString(), wait);
    PendingCommand = ckNone;
    // What happened, in every outcome: the documents carry it.
    using StepOps::TWriteOutcome;
    // A port lost on the way counts as confirmed too: the base had already taken the mode, so it
    // must be looked for at the new settings, not the old ones.
    const bool confirmed = w.outcome == TWriteOutcome::Confirmed ||
                           w.outcome == TWriteOutcome::ConfirmedNoPong ||
                           w.outcome == TWriteOutcome::PortLost;
    SetContext(QStringLiteral("mode"), LineModeJson(mode));
    SetContext(QStringLiteral("template"),
               templateArg.isEmpty() ? QJsonValue() : QJsonValue(templateArg));
    SetContext(QStringLiteral("sent"), w.command);
    SetContext(QStringLiteral("confirmed"), confirmed);
    // Three values: true for an answer, false for silence after a confirmed write, null where the
    // outcome says nothing about PING, as when the write was not confirmed.
    SetContext(QStringLiteral("pingAnswered"),
               w.outcome == TWriteOutcome::Confirmed         ? QJsonValue(true)
               : w.outcome == TWriteOutcome::ConfirmedNoPong ? QJsonValue(false)
                                                             : QJsonValue());
    // Comes after the context, so that it is not lost, and before the outcome, so that Ctrl-C is
    // not reported as a missing answer.
    session.CheckInterruptedOrFailed();
    switch (w.outcome) {
    // Not quiet, as the step sends it: the engine names a time-out itself.
    case TWriteOutcome::NotSent:
    case TWriteOutcome::NotConfirmed:
        // Checked sees the result first and may throw a more exact Failure; the line below covers
        // the case where it returns.
        session.Checked(w.result, false);
        throw Failure{exNoAnswer, session.Host().LastNotice, true};
    case TWriteOutcome::PortLost: throw Failure{exPortFailed, QStringLiteral("COM-порт закрыт")};
    // The base and the port run at the new mode either way.
    case TWriteOutcome::ConfirmedNoPong: throw Failure{exNoAnswer, StepOps::ModeNotAnsweredText()};
    case TWriteOutcome::Confirmed: break;
    }
}

// Settles the mode from the arguments alone before a session exists, so a usage error never
// touches the port.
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
    // Joined with blanks, so 19200 8N1 reads the same as two arguments or as one in quotes.
    const QString modeText = parser.positionalArguments().join(QLatin1Char(' '));
    if (parser.isSet(templateOption)) {
        // Refused even if both name the same mode: neither is given precedence over the other.
        if (!modeText.isEmpty())
            throw Failure{exUsage, QStringLiteral("--template и режим вместе: укажите одно")};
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
        // An empty result means the text is not a mode the device has; nothing is rounded or
        // filled in here.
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
    // Asked before Open, so that a connection that cannot do this is refused before it is opened.
    // The PC's port has to change its own settings to follow the base.
    session.RequireLineControl(QStringLiteral("set-mode"));
    session.Open();
    const quint32 wait = quint32(session.Timeout(kWriteWaitMs));

    // Whatever follows runs only after full success, so the settings are not saved for a mode the
    // base did not confirm or did not answer at.
    WriteTheMode(session, mode,
                 parser.isSet(templateOption) ? parser.value(templateOption) : QString(), wait);
    session.SaveIfAsked();
    PrintLine(StepOps::ModeAcceptedText() + QStringLiteral(": ") + LineModeShort(mode));
    // The document has no fields of its own here; mode, sent, confirmed and the rest come from the
    // context WriteTheMode has set.
    PrintDocument(QStringLiteral("result"));
    return exDone;
}

} // namespace cli
