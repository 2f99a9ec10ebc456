// One base, one behaviour, commissioned twice: by `rflink commission` run as
// a script runs it, and through the wizard's windows as the engineer clicks
// through them. The two reports, the page and the PDF alike, agree field by
// field; only what is meant to differ is let through, and it is named here.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "ReportPage.h"
#include "TestHelpers.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "signal/uSignalHistory.h"
#include "steps/uDeviceTable.h"
#include "windows/uReportForm.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

namespace {
// Markup, an ampersand and Cyrillic from the device and from the engineer.
const QString kBanner = QStringLiteral("Zarit-540-03 v2.1 <b>Склад</b> & №2");
const QString kRemarks = QStringLiteral("Объект: котельная <i>№ 3</i> & склад\nИнженер: Петров");
const int kRounds = 3;

// Four subscribers, each of a kind of its own: a level, another level, a
// radio link that is down (GETMAP 0, RSSI "D"), and one that failed to
// authenticate and whose polls the base never answers.
emu::DeviceModel baseModel()
{
    emu::DeviceModel model;
    model.setBanner(ToWire(kBanner));
    model.setSearchTimeMs(200);
    QList<emu::Subscriber> subs = emu::DeviceModel::sampleSubscribers(4);
    subs[0].level = -41;
    subs[1].level = -57;
    subs[2].linked = false;
    subs[3].link = emu::Subscriber::AuthError;
    model.setSubscribers(subs);
    return model;
}

struct Reports {
    ParsedPage page;
    QString pdf;
};

// What is meant to differ between the two reports:
// - every time and duration (the date of the report, when the mode was
//   written, the network searched and its links tested, the span polled):
//   each run did its work at its own moment;
// - the program's name in "Программа" (the version stays);
// - the counts in "Ответы / запросы": the wizard polls until the engineer
//   stops it, the command for the rounds asked. Whether every poll was
//   answered stays in the loss column, compared as it is.
QString masked(QString s)
{
    static const QList<QPair<QRegularExpression, QString>> masks{
        {QRegularExpression(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d")),
         QStringLiteral("‹время›")},
        {QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d")), QStringLiteral("‹время›")},
        // The PDF's text may lose the narrow blanks around a unit or a slash.
        {QRegularExpression(
             QStringLiteral("(\\d+ ?ч ?\\d+ ?мин|\\d+ ?мин ?\\d+ ?с|\\d+ ?с)(?=\\s|$)")),
         QStringLiteral("‹длительность›")},
        {QRegularExpression(QStringLiteral("\\d+ ?/ ?\\d+")), QStringLiteral("‹ответы›")},
        // The PDF's text may give "fl" as its one-letter ligature.
        {QRegularExpression(QStringLiteral("\\b(RFLinkSetup|r(fl|\\x{FB02})ink) (?=\\d)")),
         QStringLiteral("‹программа› ")},
    };
    for (const auto& [re, placeholder] : masks)
        s.replace(re, placeholder);
    return s;
}

QHash<QString, QString> maskedFacts(const ParsedPage& page)
{
    QHash<QString, QString> out;
    for (auto it = page.facts.cbegin(); it != page.facts.cend(); ++it)
        out.insert(it.key(), masked(it.value()));
    return out;
}

ReportTable maskedTable(const ParsedPage& page, const QString& id)
{
    ReportTable out;
    for (const QStringList& row : page.tables.value(id)) {
        QStringList cells;
        for (const QString& c : row)
            cells << masked(c);
        out << cells;
    }
    return out;
}

// The PDF's lines with the differing fields masked, white space collapsed.
QStringList maskedLines(const QString& text)
{
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString l = Collapsed(masked(line)).trimmed();
        if (!l.isEmpty())
            out << l;
    }
    return out;
}

// The answers and polls of each subscriber's row in the signal table.
QList<QPair<int, int>> answerCounts(const ParsedPage& page)
{
    QList<QPair<int, int>> out;
    const ReportTable signal = page.tables.value(QStringLiteral("signal"));
    for (const QStringList& row : signal.mid(1)) {
        const QStringList n = row.value(5).split(QStringLiteral(" / "));
        out << qMakePair(n.value(0).toInt(), n.value(1).toInt());
    }
    return out;
}
// The command's summary against the wizard's report: the same facts in the
// summary's own types, null where the report shows a dash.
void compareSummary(const QJsonObject& summary, const ParsedPage& page)
{
    QCOMPARE(summary.value(QLatin1String("banner")).toString(),
             page.facts.value(QStringLiteral("Версия")));
    const QJsonObject written = summary.value(QLatin1String("written")).toObject();
    QCOMPARE(written.value(QLatin1String("template")).toString(),
             page.facts.value(QStringLiteral("Шаблон")));
    QCOMPARE(written.value(QLatin1String("check")).toString(), QStringLiteral("confirmed"));
    QCOMPARE(summary.value(QLatin1String("foundBy")).toString(), QStringLiteral("at-once"));

    const auto text = [](const QJsonValue& v, const QString& dash) {
        return v.isNull()     ? dash
               : v.isString() ? v.toString()
                              : QLocale(QLocale::Russian).toString(v.toDouble(), 'f', 1);
    };
    const ReportTable devices = page.tables.value(QStringLiteral("devices")).mid(1);
    const QJsonArray rows = summary.value(QLatin1String("devices")).toArray();
    QCOMPARE(rows.size(), devices.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonObject row = rows[r].toObject();
        const QString dash = QStringLiteral("-");
        QCOMPARE(QStringList({text(row.value(QLatin1String("number")), dash),
                              text(row.value(QLatin1String("address")), dash),
                              text(row.value(QLatin1String("linkText")), dash)}),
                 QStringList({devices[r][0], devices[r][1], devices[r][3]}));
    }
    const ReportTable signal = page.tables.value(QStringLiteral("signal")).mid(1);
    const QJsonArray polled = summary.value(QLatin1String("signal")).toArray();
    QCOMPARE(polled.size(), signal.size());
    for (int i = 0; i < polled.size(); ++i) {
        const QJsonObject st = polled[i].toObject();
        const QString dash = QStringLiteral("—");
        const auto level = [&](const char* key) {
            const QJsonValue v = st.value(QLatin1String(key));
            return v.isNull() ? dash : QString::number(v.toInt());
        };
        QCOMPARE(QStringList({text(st.value(QLatin1String("number")), dash),
                              st.value(QLatin1String("address")).toString(), level("minDb"),
                              text(st.value(QLatin1String("meanDb")), dash), level("maxDb"),
                              text(st.value(QLatin1String("lossPercent")), dash)}),
                 QStringList({signal[i][0], signal[i][1], signal[i][2], signal[i][3], signal[i][4],
                              signal[i][6]}));
    }
}
} // namespace

class TestReportAgreement : public QObject {
    Q_OBJECT
    AppFixture app;
    QTemporaryDir tmp;

    // rflink commission on the base, as a script calls it.
    void commission(const QString& port, const QString& reportPath, QJsonObject* summary)
    {
        QProcess p;
        p.setProgram(QStringLiteral(RFLINK_CLI));
        p.setArguments({QStringLiteral("commission"), QStringLiteral("--port"), port,
                        QStringLiteral("--template"), QStringLiteral("Зарит"),
                        QStringLiteral("--network"), QStringLiteral("search"),
                        QStringLiteral("--rounds"), QString::number(kRounds),
                        QStringLiteral("--remarks"), kRemarks, QStringLiteral("--report"),
                        reportPath, QStringLiteral("--json")});
        p.start();
        QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
        QVERIFY(p.waitForFinished(120000));
        const QByteArray out = p.readAllStandardOutput();
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 qPrintable(QString::fromUtf8(p.readAllStandardError() + out)));
        QJsonParseError error;
        *summary = QJsonDocument::fromJson(out, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    }

    // The wizard, step by step, as the engineer goes through it: the port
    // opened, the template written, the network searched and its links
    // tested, the levels polled for a few rounds, and the report saved from
    // the menu as a page and from the network step's button as a PDF.
    void wizard(Reports* out)
    {
        auto boxes = std::make_unique<BoxWatcher>();
        Form1->ShowPage(1);
        QTest::mouseClick(Form1->bbOpen, Qt::LeftButton);
        QVERIFY(Form1->BaseIdentified());
        QTest::mouseClick(Form1->bbNext, Qt::LeftButton);

        QTest::mouseClick(Form1->RadioGroup1Items->button(1), Qt::LeftButton); // "Протокол "Зарит""
        QTest::mouseClick(Form1->bbWrite, Qt::LeftButton);
        QCOMPARE(MessageTexts(*boxes), QStringList{"Настройки приняты"});
        QTest::mouseClick(Form1->bbNext, Qt::LeftButton);

        QTest::mouseClick(Form1->bbReconfig, Qt::LeftButton);
        QCOMPARE(Form1->ListView1->rowCount(), 5);
        QTest::mouseClick(Form1->bbTest, Qt::LeftButton);

        QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton);
        const TSignalHistory& history = SignalHistory();
        QVERIFY(AppFixture::waitFor(
            [&] {
                if (history.SubscriberCount() < 4)
                    return false;
                for (int i = 0; i < history.SubscriberCount(); ++i)
                    if (history.Stats(i).asked < kRounds)
                        return false;
                return true;
            },
            30000));
        QVERIFY(AppFixture::waitFor([] { return Form1->sbRSSI->isEnabled(); }, 3000));
        QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton);
        QVERIFY(AppFixture::waitFor(
            [] { return !Form1->SignalThread && Form1->bbTest->isEnabled(); }, 5000));
        QCOMPARE(MessageTexts(*boxes), QStringList{"Настройки приняты"});
        boxes.reset(); // the saving's own watchers answer its dialogs

        QStringList offered;
        SaveReportBothWays(tmp.filePath(QStringLiteral("wizard")), kRemarks, &offered);
        out->page = ParseReportPage(ReadWholeFile(tmp.filePath(QStringLiteral("wizard.html"))));
        out->pdf = PdfText(tmp.filePath(QStringLiteral("wizard.pdf")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        QProcess help;
        help.start(QStringLiteral(RFLINK_CLI), {QStringLiteral("commission"), "--help"});
        QVERIFY(help.waitForFinished(30000));
        if (help.exitCode() != 0)
            QSKIP("this rflink has no commission command");
    }

    void bothReportsAgree()
    {
        // The command first: the wizard's fixture starts from an empty
        // settings store, whatever the command kept.
        auto base = std::make_unique<emu::PtyEmulator>();
        base->setPacing(false);
        base->setModel(baseModel());
        base->setScriptedReply("SEND RSSI 3", QByteArray());
        QVERIFY2(base->start(), qPrintable(base->errorString()));
        const QString port = base->slavePath();

        Reports cli;
        QJsonObject summary;
        commission(port, tmp.filePath(QStringLiteral("cli.html")), &summary);
        cli.page = ParseReportPage(ReadWholeFile(tmp.filePath(QStringLiteral("cli.html"))));
        base->setModel(baseModel());
        commission(port, tmp.filePath(QStringLiteral("cli.pdf")), &summary);
        cli.pdf = PdfText(tmp.filePath(QStringLiteral("cli.pdf")));

        // The same base, as it was before the command: the same path too.
        base->setModel(baseModel());
        app.start(std::move(base));
        Reports gui;
        wizard(&gui);
        app.stop();

        for (const Reports* r : {&cli, &gui})
            QVERIFY2(r->page.error.isEmpty(), qPrintable(r->page.error));

        // Every fact, every table cell, every paragraph.
        const QHash<QString, QString> facts = maskedFacts(gui.page);
        QCOMPARE(maskedFacts(cli.page), facts);
        QCOMPARE(facts.value(QStringLiteral("Версия")), kBanner);
        QCOMPARE(facts.value(QStringLiteral("COM-порт")), port);
        QVERIFY(gui.page.facts.value(QStringLiteral("Программа")).startsWith("RFLinkSetup "));
        QVERIFY(cli.page.facts.value(QStringLiteral("Программа")).startsWith("rflink "));
        // A heading row; the base and four subscribers, four subscribers polled.
        for (const auto& [id, rows] : {qMakePair("devices", 6), qMakePair("signal", 5)}) {
            const ReportTable table = maskedTable(gui.page, QLatin1String(id));
            QCOMPARE(table.size(), rows);
            QCOMPARE(maskedTable(cli.page, QLatin1String(id)), table);
        }
        QCOMPARE(cli.page.paragraphs, gui.page.paragraphs);
        QVERIFY(gui.page.paragraphs.contains(kRemarks));

        // The counts: the command's for its rounds, the wizard's for as long
        // as it polled; both unanswered only where the base never answers.
        const QList<QPair<int, int>> cliCounts = answerCounts(cli.page);
        const QList<QPair<int, int>> guiCounts = answerCounts(gui.page);
        QCOMPARE(cliCounts.size(), 4);
        QCOMPARE(guiCounts.size(), 4);
        for (int i = 0; i < 4; ++i) {
            // Also the last round's poll that the base leaves unanswered:
            // its wait ends, and is counted, before polling stops.
            QVERIFY2(cliCounts[i].second == kRounds,
                     qPrintable(QStringLiteral("subscriber %1: %2 polls counted of %3 sent")
                                    .arg(i + 1)
                                    .arg(cliCounts[i].second)
                                    .arg(kRounds)));
            QVERIFY(guiCounts[i].second >= kRounds);
            QCOMPARE(cliCounts[i].first, i == 3 ? 0 : kRounds);
            QCOMPARE(guiCounts[i].first, i == 3 ? 0 : guiCounts[i].second);
        }

        // The summary on stdout states what the wizard's report states.
        compareSummary(summary, gui.page);

        // The PDFs, line by line as a reader sees them.
        QCOMPARE(maskedLines(cli.pdf), maskedLines(gui.pdf));
        QVERIFY(Collapsed(gui.pdf).contains(kBanner));
    }
};

RFLINK_TEST_MAIN(TestReportAgreement)
#include "tst_report_agreement.moc"
