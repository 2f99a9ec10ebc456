// The command-line front end, run as the engineer's scripts run it: the
// built rflink as a separate process against the emulated base on a pty,
// its stdout, stderr and exit code read back, and every JSON document it
// writes held to the documented schema.
#include "Ser2Net.h"
#include "TestMain.h"
#include "emulator/PtyEmulator.h"
#include "platform/uRegistry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <csignal>

namespace {

// --- the documented schema (man rflink, JSON OUTPUT)

// Types a key may take: s string, i whole number, n number, b boolean,
// o object, a array, 0 null.
struct Key {
    // The key as it is written in the JSON object.
    const char* name;
    // One letter per type allowed, and a value needs to match only one of them: "s0" takes a
    // string or null, "i" a whole number and nothing else.
    const char* types;
};
using Keys = QList<Key>;

// On every document, whatever its kind. The subcommand may be null, since a command line can be
// refused before one is recognised.
const Keys kEnvelope{{"kind", "s"}, {"subcommand", "s0"}, {"time", "s"}};
// Joined to the keys of each subcommand that talks to a device. The inside of "line" is held to
// kLine separately, in checkDocument.
const Keys kOnPort{{"port", "s"}, {"line", "o"}};
// Serves "line" and "mode" alike, the settings of the port and those asked of the base. The stop
// bits are a plain number and not a whole one, so a fraction fits the type.
const Keys kLine{
    {"baud", "i"}, {"dataBits", "i"}, {"parity", "s"}, {"stopBits", "n"}, {"text", "s"}};
// Only the name and the path are certain for a port; what describes the hardware behind it may be
// null.
const Keys kPortItem{{"name", "s"},         {"path", "s"},          {"byId", "s0"},
                     {"description", "s0"}, {"manufacturer", "s0"}, {"serialNumber", "s0"},
                     {"usbId", "s0"}};
// The number and the link are null in the base's own row, as network() checks.
const Keys kDevice{{"row", "i"},   {"number", "s0"}, {"address", "s0"},
                   {"type", "s0"}, {"link", "s0"},   {"linkText", "s0"}};
// The levels are null for a subscriber that gave none: two polls without an answer leave minDb,
// maxDb and meanDb empty and a loss of 100 percent.
const Keys kSummary{{"row", "i"},      {"number", "s0"},      {"address", "s"}, {"asked", "i"},
                    {"answered", "i"}, {"levels", "i"},       {"minDb", "i0"},  {"maxDb", "i0"},
                    {"meanDb", "n0"},  {"lossPercent", "n0"}, {"last", "o0"}};
const Keys kStep{{"step", "s"}, {"state", "s"}};
const Keys kFinding{
    {"row", "i"}, {"number", "s"}, {"address", "s"}, {"finding", "s"}, {"value", "n0"}};
const Keys kLastSample{{"time", "s"}, {"status", "s"}, {"levelDb", "i0"}};
// The command is null when the failure came before anything was sent, such as a port that does not
// open, and errno is null where the system gave no number.
const Keys kError{{"error", "s"},  {"code", "s"},  {"exitCode", "i"}, {"command", "s0"},
                  {"errno", "i0"}, {"port", "s0"}, {"line", "o0"}};

// The keys of each subcommand's documents beside the envelope, by kind.
QHash<QString, Keys> documentKeys()
{
    // Shared by "sample" and "miss", which differ in their kind and in the level: a miss carries
    // levelDb as null, so the key is there in both.
    const Keys sample{{"row", "i"},     {"number", "s"}, {"address", "s"},
                      {"command", "s"}, {"link", "s0"},  {"levelDb", "i0"}};
    // Looked up as "subcommand/kind", the name checkDocument puts together. A document whose name
    // is not in this table is refused as undocumented.
    return {
        {"ports/result", {{"ports", "a"}}},
        {"identify/result", kOnPort + Keys{{"banner", "s"}, {"searched", "b"}}},
        {"set-mode/result", kOnPort + Keys{{"mode", "o"},
                                           {"template", "s0"},
                                           {"sent", "s"},
                                           {"confirmed", "b"},
                                           {"pingAnswered", "b0"}}},
        {"network/result", kOnPort + Keys{{"mapped", "b"}, {"searched", "b"}, {"devices", "a"}}},
        {"rssi/sample", kOnPort + sample},
        {"rssi/miss", kOnPort + sample},
        {"rssi/end", kOnPort + Keys{{"polls", "i"},
                                    {"answers", "i"},
                                    {"misses", "i"},
                                    {"subscribers", "a"},
                                    {"exitCode", "i"},
                                    {"signal", "i0"}}},
        {"send/result", kOnPort + Keys{{"sent", "s"}, {"lines", "a"}, {"truncated", "a"}}},
        {"commission/result", kOnPort + Keys{{"report", "s0"},
                                             {"stoppedAt", "s0"},
                                             {"steps", "a"},
                                             {"banner", "s0"},
                                             {"searched", "b0"},
                                             {"foundBy", "s"},
                                             {"mode", "o0"},
                                             {"template", "s0"},
                                             {"sent", "s0"},
                                             {"confirmed", "b0"},
                                             {"pingAnswered", "b0"},
                                             {"written", "o0"},
                                             {"mapped", "b0"},
                                             {"lastSearch", "o0"},
                                             {"lastTest", "o0"},
                                             {"devices", "a"},
                                             {"signal", "a"},
                                             {"remarks", "s"},
                                             {"findings", "a"}}},
    };
}

// Scripts tell failures apart by these words, so checkDocument refuses an error with any other
// code; a new code has to be added here as well.
const QStringList kErrorCodes{"bad-argument",   "port-missing", "port-busy",   "permission",
                              "port-failed",    "unplugged",    "timeout",     "no-network",
                              "no-subscribers", "refused",      "interrupted", "output-failed"};

// True when the value has one of the types the letters name. An unknown letter matches nothing, so
// a slip in a table above shows up as a failed check.
bool hasType(const QJsonValue& v, const char* types)
{
    for (const char* t = types; *t; ++t) {
        switch (*t) {
        case 's':
            if (v.isString())
                return true;
            break;
        case 'n':
            if (v.isDouble())
                return true;
            break;
        case 'i':
            // JSON has a single number type, so a whole number is one that rounding down leaves as
            // it is: 4.0 passes, 4.5 does not.
            if (v.isDouble() && std::floor(v.toDouble()) == v.toDouble())
                return true;
            break;
        case 'b':
            if (v.isBool())
                return true;
            break;
        case 'o':
            if (v.isObject())
                return true;
            break;
        case 'a':
            if (v.isArray())
                return true;
            break;
        case '0':
            if (v.isNull())
                return true;
            break;
        }
    }
    return false;
}

// Every key of the object known and of its type; required ones there.
QString checkKeys(const QJsonObject& o, const Keys& keys, const Keys& optional, const QString& what)
{
    // Gives the first problem as a text, or an empty text when there is none. The names of both
    // lists are collected on the way, for the search for undocumented keys at the end.
    QStringList known;
    for (const Key& k : keys) {
        known << QLatin1String(k.name);
        // Asked before the type, so that a key left out is reported as absent and not as having a
        // wrong type.
        if (!o.contains(QLatin1String(k.name)))
            return QStringLiteral("%1: no \"%2\"").arg(what, k.name);
        if (!hasType(o.value(QLatin1String(k.name)), k.types))
            return QStringLiteral("%1: \"%2\" is not %3").arg(what, k.name, k.types);
    }
    // An optional key may be null: not known yet.
    for (const Key& k : optional) {
        known << QLatin1String(k.name);
        // An optional key may be left out or null, but a value that is there has to be of the
        // documented type.
        const QJsonValue v = o.value(QLatin1String(k.name));
        if (o.contains(QLatin1String(k.name)) && !v.isNull() && !hasType(v, k.types))
            return QStringLiteral("%1: \"%2\" is not %3").arg(what, k.name, k.types);
    }
    // Runs last, when the list of known names is complete. It makes the check work both ways: what
    // is written must be documented, too.
    for (const QString& key : o.keys())
        if (!known.contains(key))
            return QStringLiteral("%1: undocumented key \"%2\"").arg(what, key);
    return QString();
}

QString checkEach(const QJsonValue& array, const Keys& keys, const QString& what)
{
    // A value that is absent or no array gives an empty list here and so passes, which lets
    // checkDocument ask for each array by name in any document. That an array is one is checked by
    // checkKeys. An item that is no object becomes an empty object and fails at its first required
    // key.
    for (const QJsonValue& item : array.toArray()) {
        const QString e = checkKeys(item.toObject(), keys, {}, what);
        if (!e.isEmpty())
            return e;
    }
    return QString();
}

// One document against the schema: empty when it follows it.
QString checkDocument(const QJsonObject& d)
{
    // Built on the first call and kept, since this function runs once for each line of output.
    static const QHash<QString, Keys> schema = documentKeys();
    const QString kind = d.value(QStringLiteral("kind")).toString();
    const QString sub = d.value(QStringLiteral("subcommand")).toString();
    QString e;
    if (kind == QLatin1String("error")) {
        // Beside the error's keys, whatever the subcommand had found so far.
        Keys partial;
        // An error in a subcommand may carry what had been collected until then, so the keys of
        // its "result" and "end" documents are allowed but not required. For rssi interrupted by
        // an unplugged base that lets "subscribers" and "polls" through. A subcommand that is null
        // or unknown adds no keys.
        for (const QString& k : {QStringLiteral("result"), QStringLiteral("end")})
            for (const Key& key : schema.value(sub + QLatin1Char('/') + k))
                if (qstrcmp(key.name, "port") && qstrcmp(key.name, "line"))
                    partial << key;
        e = checkKeys(d, kEnvelope + kError, partial, QStringLiteral("error"));
        // The type check only asks for a string; here its text has to be one of the documented
        // codes.
        if (e.isEmpty() && !kErrorCodes.contains(d.value(QStringLiteral("code")).toString()))
            e = QStringLiteral("error: code \"%1\"")
                    .arg(d.value(QStringLiteral("code")).toString());
    } else {
        // For example "rssi" and "sample" make "rssi/sample".
        const QString name = sub + QLatin1Char('/') + kind;
        if (!schema.contains(name))
            return QStringLiteral("undocumented document %1").arg(name);
        e = checkKeys(d, kEnvelope + schema.value(name), {}, name);
    }
    // From here on each check runs only while e is empty, so the first problem found is the one
    // reported. The nested objects are checked after the keys of the document itself.
    if (e.isEmpty() && d.value(QStringLiteral("line")).isObject())
        e = checkKeys(d.value(QStringLiteral("line")).toObject(), kLine, {},
                      QStringLiteral("line"));
    // "mode" has the same form as "line", hence the same table. It may be null or absent, and then
    // there is nothing to check.
    if (e.isEmpty() && d.value(QStringLiteral("mode")).isObject())
        e = checkKeys(d.value(QStringLiteral("mode")).toObject(), kLine, {},
                      QStringLiteral("mode"));
    if (e.isEmpty())
        e = checkEach(d.value(QStringLiteral("ports")), kPortItem, QStringLiteral("ports[]"));
    if (e.isEmpty())
        e = checkEach(d.value(QStringLiteral("devices")), kDevice, QStringLiteral("devices[]"));
    if (e.isEmpty())
        e = checkEach(d.value(QStringLiteral("subscribers")), kSummary,
                      QStringLiteral("subscribers[]"));
    if (e.isEmpty())
        e = checkEach(d.value(QStringLiteral("signal")), kSummary, QStringLiteral("signal[]"));
    if (e.isEmpty())
        e = checkEach(d.value(QStringLiteral("steps")), kStep, QStringLiteral("steps[]"));
    if (e.isEmpty())
        e = checkEach(d.value(QStringLiteral("findings")), kFinding, QStringLiteral("findings[]"));
    // "last" is null for a subscriber that was not asked, so only an object is looked into.
    for (const QJsonValue& s : d.value(QStringLiteral("subscribers")).toArray())
        if (e.isEmpty() && s.toObject().value(QStringLiteral("last")).isObject())
            e = checkKeys(s.toObject().value(QStringLiteral("last")).toObject(), kLastSample, {},
                          QStringLiteral("last"));
    if (e.isEmpty() &&
        !QDateTime::fromString(d.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs)
             .isValid())
        e = QStringLiteral("time is no ISO 8601 date");
    // The type table lets any string through for "link"; this narrows it to three words, with null
    // for a row that has no link of its own.
    for (const QJsonValue& dev : d.value(QStringLiteral("devices")).toArray()) {
        const QJsonValue link = dev.toObject().value(QStringLiteral("link"));
        if (e.isEmpty() && !link.isNull() &&
            !QStringList{"ok", "none", "error"}.contains(link.toString()))
            e = QStringLiteral("devices[]: link \"%1\"").arg(link.toString());
    }
    return e;
}

// What one run of rflink left behind. The tests read stdout in two ways: as bytes where the exact
// encoding matters, and as text for the lines meant for people.
struct Run {
    // Stays -1 for a process that was killed or crashed, a value that no expected exit code has.
    int code = -1;
    QByteArray bytes; // stdout as written
    QString out;
    QString err;

    // Every line of stdout as a JSON document, parsed strictly and held to
    // the schema; a line that fails is reported as a document {"invalid"}.
    QList<QJsonObject> documents() const
    {
        QList<QJsonObject> docs;
        // The output is one document per line, so it is cut at line ends before parsing. The empty
        // piece after the last line end is skipped.
        for (const QByteArray& line : bytes.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            QString problem;
            // An array at the top level is valid JSON, but not one of the documents, so it is
            // refused here as well.
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                problem = QStringLiteral("not JSON: ") + error.errorString();
            // Accepted by Qt, refused by stricter readers and acted on by terminals.
            for (const char c : line)
                if (c == '\x7f' || (uchar(c) < 0x20))
                    problem = QStringLiteral("a raw control byte");
            // The C1 controls, U+0080 to U+009F, take two bytes each in UTF-8, neither of them
            // below 0x20, so the loop over bytes cannot see them. The line is decoded and searched
            // by character: U+0098 comes as C2 98.
            if (line.contains("\xc2\x80") || QRegularExpression(QStringLiteral("[\\x{80}-\\x{9f}]"))
                                                 .match(QString::fromUtf8(line))
                                                 .hasMatch())
                problem = QStringLiteral("a raw C1 control");
            // The schema is asked only for a line that passed so far, so that an earlier problem
            // is not replaced by one that follows from it.
            if (problem.isEmpty())
                problem = checkDocument(doc.object());
            // A bad line stays in the list, in its place and with its text, so that
            // VERIFY_DOCUMENTS can print it and the count of documents stays right.
            docs << (problem.isEmpty()
                         ? doc.object()
                         : QJsonObject{{QStringLiteral("invalid"), problem},
                                       {QStringLiteral("line"), QString::fromUtf8(line)}});
        }
        return docs;
    }
    // The one document of the run.
    QJsonObject json() const { return documents().value(0); }
};

// A run's documents all valid: none of them {"invalid"}.
#define VERIFY_DOCUMENTS(run)                                                                      \
    for (const QJsonObject& d_ : (run).documents())                                                \
    QVERIFY2(!d_.contains(QStringLiteral("invalid")), qPrintable(QJsonDocument(d_).toJson()))

// Only starts the process and leaves it running. The tests that send a signal or unplug the base
// use it directly, because they have to act while rflink is at work. The default environment holds
// the config folder that main() set for this test, so the child does not meet the user's settings.
void startProcess(QProcess& p, const QStringList& args,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    p.setProgram(QStringLiteral(RFLINK_CLI));
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.start();
    QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
}

// Waits for the end and gathers the output. A process that overstays the time is killed, so a hang
// becomes a failed test.
Run finish(QProcess& p, int timeoutMs = 60000)
{
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // After kill() the process still has to be waited for, or its exit status would not be
        // known below.
        p.waitForFinished();
    }
    // A process ended by a signal has no exit code of its own, so it is told apart here. The 128 +
    // signal codes expected elsewhere come from runs that end normally with that number.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.bytes = p.readAllStandardOutput();
    r.out = QString::fromUtf8(r.bytes);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs the program to its end with these arguments and nothing added: a test that needs the
// emulated base passes them through onDevice first.
Run rflink(const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    startProcess(p, args);
    return finish(p, timeoutMs);
}

// The variables are laid over the inherited environment and replace those of the same name, so
// PATH and the private folders are still there.
Run rflinkWith(const QStringList& args, const QHash<QString, QString>& variables)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        env.insert(it.key(), it.value());
    QProcess p;
    startProcess(p, args, env);
    return finish(p);
}

// The texts alone, in the order in which the base received them. Tests that also care about the
// line rate read commandLog() themselves.
QStringList commandTexts(const emu::PtyEmulator& device)
{
    QStringList texts;
    for (const emu::SeenCommand& c : device.commandLog())
        texts << QString::fromLatin1(c.text);
    return texts;
}

// Where rflink and the test both look for the stored settings. It is removed before each test, so
// a test may take its presence as a sign that the run has written it.
QString storeFile() { return TRegistryFile::DefaultPath(); }

// Whether any string in the value holds the text.
bool carries(const QJsonValue& v, const QString& text)
{
    // Goes down through arrays and objects to the strings in them. The names of keys are not
    // searched, only values.
    if (v.isString())
        return v.toString().contains(text);
    if (v.isArray()) {
        for (const QJsonValue& item : v.toArray())
            if (carries(item, text))
                return true;
    }
    if (v.isObject()) {
        for (const QJsonValue& item : v.toObject())
            if (carries(item, text))
                return true;
    }
    return false;
}

// The order of the records in one list, so that a whole stream can be compared at once.
QStringList kinds(const QList<QJsonObject>& docs)
{
    QStringList k;
    for (const QJsonObject& d : docs)
        k << d.value(QStringLiteral("kind")).toString();
    return k;
}

} // namespace

// Each row gets a newly started base and an empty store. No test relies on what another has sent,
// stored or switched.
class TestCli : public QObject {
    Q_OBJECT

    std::unique_ptr<emu::PtyEmulator> device;

    void startDevice()
    {
        // The emulator is set up before it starts, so that it does not change its behaviour under
        // a run. A search is set to take 200 ms, which keeps the tests with --search short.
        device = std::make_unique<emu::PtyEmulator>();
        device->setPacing(false);
        device->setSearchTimeMs(200);
        QVERIFY2(device->start(), qPrintable(device->errorString()));
    }
    // Puts the port last, behind whatever the test wrote. The rows where help stands in the middle
    // or at the end of the line thus still name a device that could have been reached.
    QStringList onDevice(QStringList args) const
    {
        args << QStringLiteral("--port") << device->slavePath();
        return args;
    }

private slots:
    void init()
    {
        // A run with --save leaves a port and a line that later runs take as their defaults;
        // without this the "no port" row of badUsage would find one.
        QFile::remove(storeFile());
        startDevice();
    }
    void cleanup() { device.reset(); }

    void helpAndVersion()
    {
        const Run help = rflink({QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        // The last word is the exit code after Ctrl-C, 128 + 2, which the help has to list along
        // with the subcommands.
        for (const char* word : {"ports", "identify", "set-mode", "network", "rssi", "send", "130"})
            QVERIFY2(help.out.contains(QLatin1String(word)), word);

        const Run sub = rflink({QStringLiteral("rssi"), QStringLiteral("--help")});
        QCOMPARE(sub.code, 0);
        QVERIFY(sub.out.contains(QLatin1String("rflink rssi")));
        QVERIFY(sub.out.contains(QLatin1String("--watch")));
        // "rflink help identify" is identify's own help.
        const Run topic = rflink({QStringLiteral("help"), QStringLiteral("identify")});
        QCOMPARE(topic.code, 0);
        QVERIFY2(topic.out.contains(QLatin1String("rflink identify")), qPrintable(topic.out));
        QVERIFY(topic.out.contains(QLatin1String("--search")));

        const Run version = rflink({QStringLiteral("--version")});
        QCOMPARE(version.code, 0);
        // Only the first two numbers are fixed in form; what follows them may differ from build to
        // build.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^rflink \\d+\\.\\d+")).match(version.out).hasMatch(),
            qPrintable(version.out));
    }

    // Help asked for in any form, or an option the subcommand does not know,
    // never reaches the device, even with a complete command line around it.
    void helpOrUnknownOptionNeverActs_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        // The first two rows hold a complete set-mode command apart from the help option, so a
        // parser that acted first and looked at the options later would change the base's mode.
        QTest::newRow("--help-all") << QStringList{"set-mode", "--help-all", "19200", "8N1"} << 0;
        QTest::newRow("--help") << QStringList{"set-mode", "19200", "8N1", "--help"} << 0;
        QTest::newRow("-h") << QStringList{"network", "--search", "-h"} << 0;
        QTest::newRow("help first") << QStringList{"help", "set-mode", "19200", "8N1"} << 0;
        QTest::newRow("unknown") << QStringList{"set-mode", "19200", "8N1", "--dry-run"} << 2;
        QTest::newRow("-? on Linux") << QStringList{"send", "-?", "STATE"} << 2;
        // One dash starts a group of short options, so this is not a way to write --help; it
        // counts as bad usage and sends nothing.
        QTest::newRow("run together") << QStringList{"send", "-help", "STATE"} << 2;
    }
    void helpOrUnknownOptionNeverActs()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        const Run r = rflink(onDevice(args));
        QCOMPARE(r.code, code);
        // Waits for the line to go quiet first, so that a command still on its way would be in the
        // log when it is read.
        QVERIFY(device->waitUntilQuiet(2000));
        QCOMPARE(commandTexts(*device), QStringList());
        // 4800 is the rate the base starts at; it shows that no SET_COMM_PAR took effect.
        QCOMPARE(device->mode().baud, 4800);
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named"); // what the message must name
        // A name that exists but is no serial port. Opening it would end with code 3, as
        // portFailures shows, so a code of 2 proves that the arguments are checked before the port
        // is touched.
        const QString port = QStringLiteral("/dev/null");
        QTest::newRow("no command") << QStringList{} << "команда";
        QTest::newRow("unknown command") << QStringList{"scan"} << "scan";
        QTest::newRow("unknown option") << QStringList{"identify", "--bogus"} << "bogus";
        // Nine data bits: the rate is a good one, so the message has to come from the second
        // field.
        QTest::newRow("line") << QStringList{"identify", "--port", port, "--line", "19200,9,N,1"}
                              << "--line";
        QTest::newRow("odd rate") << QStringList{"identify", "--port", port, "--line",
                                                 "12345,8,N,1"}
                                  << "12345";
        // The port would run at one stop bit without a word.
        QTest::newRow("1.5 stop bits")
            << QStringList{"identify", "--port", port, "--line", "19200,8,N,1.5"} << "1.5";
        QTest::newRow("timeout") << QStringList{"identify", "--port", port, "--timeout", "0"}
                                 << "--timeout";
        QTest::newRow("no mode") << QStringList{"set-mode", "--port", port} << "--template";
        // A mode that can be written in the short form but has a parity the base does not offer.
        QTest::newRow("mode the base lacks")
            << QStringList{"set-mode", "--port", port, "19200", "8M1"} << "8M1";
        // The message has to name a template that does exist, not only repeat the wrong one.
        QTest::newRow("template") << QStringList{"set-mode", "--port", port, "--template", "x"}
                                  << "BG-PDE";
        QTest::newRow("count") << QStringList{"rssi", "--port", port, "--count", "many"}
                               << "--count";
        // A fixed number of polls and polling without end exclude each other, so neither option
        // silently wins.
        QTest::newRow("count and watch")
            << QStringList{"rssi", "--port", port, "--count", "2", "--watch"} << "--watch";
        QTest::newRow("no text") << QStringList{"send", "--port", port} << "текст";
        // Not in the device's code page: it would go out as substitute bytes.
        QTest::newRow("text beyond cp1251")
            << QStringList{"send", "--port", port, "RSSI", "\u6f22"} << "U+6F22";
        // G is no hex digit, so the bytes to send cannot be made out.
        QTest::newRow("bad hex") << QStringList{"send", "--port", port, "--hex", "5G"} << "--hex";
        // Nothing stored and no --port: the option to give is named.
        QTest::newRow("no port") << QStringList{"identify"} << "--port";
    }

    void badUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        const Run r = rflink(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(named), qPrintable(r.err));
        // The message for people goes to stderr, so a script that reads stdout gets nothing it
        // could take for a result.
        QVERIFY(r.out.isEmpty());
        // Bad usage sends nothing to any device.
        QVERIFY(device->commandLog().isEmpty());

        // The same command line with --json: the code stays 2, and the error comes as a document
        // on stdout with the same word named in it. The option is put last, so it has to be
        // honoured even when something before it was wrong.
        const Run json = rflink(args + QStringList{QStringLiteral("--json")});
        QCOMPARE(json.code, 2);
        VERIFY_DOCUMENTS(json);
        QCOMPARE(json.json().value(QStringLiteral("code")).toString(),
                 QStringLiteral("bad-argument"));
        QCOMPARE(json.json().value(QStringLiteral("exitCode")).toInt(), 2);
        QVERIFY(json.json().value(QStringLiteral("error")).toString().contains(named));
    }

    // The common options before the subcommand, in short forms, or from the
    // environment: the same run.
    void commonOptionsAnywhere_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("fromEnvironment");
        // "@" holds the place of the port. Qt Test calls a data function before init, when the
        // pseudo-terminal of the row does not exist yet, so the path is filled in by the test
        // itself.
        QTest::newRow("after") << QStringList{"identify",    "--json", "--line",
                                              "19200,8,N,1", "--port", "@"}
                               << false;
        QTest::newRow("before") << QStringList{"--json", "--port",      "@",
                                               "--line", "19200,8,N,1", "identify"}
                                << false;
        QTest::newRow("short") << QStringList{"-j", "-p", "@", "identify", "-l", "19200,8,N,1"}
                               << false;
        // Short options may share one dash: j takes no value, and p takes the next argument. The
        // value of -l is written right behind its letter.
        QTest::newRow("run together")
            << QStringList{"-jp", "@", "identify", "-l19200,8,N,1"} << false;
        // Neither the port nor the line is on the command line here; both come from RFLINK_PORT
        // and RFLINK_LINE.
        QTest::newRow("environment") << QStringList{"-j", "identify"} << true;
    }
    void commonOptionsAnywhere()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, fromEnvironment);
        // Not the 4800 7E2 that rflink starts from, so identify gets its answer only if the line
        // given in the row was really used.
        device->setMode({19200, 8, emu::Parity::None, 1});
        args.replaceInStrings(QStringLiteral("@"), device->slavePath());
        const Run r = fromEnvironment ? rflinkWith(args, {{"RFLINK_PORT", device->slavePath()},
                                                          {"RFLINK_LINE", "19200,8,N,1"}})
                                      : rflink(args);
        QCOMPARE(r.code, 0);
        VERIFY_DOCUMENTS(r);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("port")).toString(), device->slavePath());
        // Read back from the document, so that it also says which line was in use and not only
        // that the base answered.
        QCOMPARE(
            o.value(QStringLiteral("line")).toObject().value(QStringLiteral("text")).toString(),
            QStringLiteral("19200,8,N,1"));
    }

    void quietKeepsFailures()
    {
        // The base is away from the default line, so the search has several tries to report, which
        // would go to stderr without --quiet.
        device->setMode({19200, 8, emu::Parity::None, 1});
        const Run r = rflink(onDevice(
            {QStringLiteral("identify"), QStringLiteral("--search"), QStringLiteral("--quiet")}));
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QString());
        // A port that is not there. Quiet drops the progress but not the reason for a failure, nor
        // its exit code.
        const Run failed = rflink({QStringLiteral("identify"), QStringLiteral("-q"),
                                   QStringLiteral("--port"), QStringLiteral("/dev/rflink-none")});
        QCOMPARE(failed.code, 3);
        QVERIFY(failed.err.contains(QLatin1String("/dev/rflink-none")));
        // A bad RFLINK_LINE is named as such.
        const Run env = rflinkWith(onDevice({QStringLiteral("identify")}), {{"RFLINK_LINE", "x"}});
        QCOMPARE(env.code, 2);
        QVERIFY2(env.err.contains(QLatin1String("RFLINK_LINE")), qPrintable(env.err));
    }

    void ports()
    {
        const Run r = rflink({QStringLiteral("ports"), QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        VERIFY_DOCUMENTS(r);
        // The machine may have no serial port at all, and then the list is empty and passes. Only
        // the form of what is listed is checked.
        for (const QJsonValue& v : r.json().value(QStringLiteral("ports")).toArray())
            QVERIFY(v.toObject()
                        .value(QStringLiteral("path"))
                        .toString()
                        .startsWith(QLatin1String("/dev/")));
    }

    void identify()
    {
        const Run r = rflink(onDevice({QStringLiteral("identify"), QStringLiteral("--json")}));
        QCOMPARE(r.code, 0);
        VERIFY_DOCUMENTS(r);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("banner")).toString(), QStringLiteral("Zarit-540-03 v2.1"));
        QCOMPARE(o.value(QStringLiteral("port")).toString(), device->slavePath());
        // "searched" tells whether a sweep was made; a base that answers at the first try needs
        // none.
        QCOMPARE(o.value(QStringLiteral("searched")).toBool(), false);
        // Nothing stored, so the port ran at the port component's defaults;
        // the line also in the form --line takes.
        const QJsonObject line = o.value(QStringLiteral("line")).toObject();
        QCOMPARE(line.value(QStringLiteral("baud")).toInt(), 4800);
        QCOMPARE(line.value(QStringLiteral("text")).toString(), QStringLiteral("4800,7,E,2"));
        // One question is enough. A PING or a mode change here would mean that identify did more
        // to the base than ask for its name.
        QCOMPARE(commandTexts(*device), QStringList{QStringLiteral("GETVER")});
        // Read only: the wizard's store is not written without --save.
        QVERIFY(!QFile::exists(storeFile()));

        // The same question without --json. The line for people is compared whole, because it is
        // all that this run prints.
        const Run human = rflink(onDevice({QStringLiteral("identify")}));
        QCOMPARE(human.code, 0);
        QCOMPARE(human.out.trimmed(), QStringLiteral("Устройство: Zarit-540-03 v2.1"));
    }

    // Text from the device is data: shown escaped to people (a backslash
    // too, so that the device's own "\x1b" stays apart from an escape).
    void deviceTextIsData()
    {
        // An escape sequence, a bell, and then a backslash followed by "x1b" as four plain
        // characters. The last part is what an escaped ESC looks like, so the two must not come
        // out the same.
        device->setBanner("Zarit-540 \x1b[2J\x07v2\\x1b");
        const Run human = rflink(onDevice({QStringLiteral("identify")}));
        QCOMPARE(human.code, 0);
        // The control characters turn into \x1b and \x07, and the backslash sent by the device is
        // doubled, so a reader can tell which is which.
        QCOMPARE(human.out.trimmed(),
                 QStringLiteral("Устройство: Zarit-540 \\x1b[2J\\x07v2\\\\x1b"));
        const Run json = rflink(onDevice({QStringLiteral("identify"), QStringLiteral("--json")}));
        VERIFY_DOCUMENTS(json);
        // In JSON the escaping belongs to the format: once parsed, the text is what the device
        // sent, character for character.
        QCOMPARE(json.json().value(QStringLiteral("banner")).toString(),
                 QStringLiteral("Zarit-540 \x1b[2J\x07v2\\x1b"));
    }

    // Every subcommand's JSON, fed a DEL, a cp1251 byte that decodes to a C1
    // control and other hostile text, is JSON a strict reader takes, and
    // carries the text whole.
    void hostileTextStaysValidJson_data()
    {
        QTest::addColumn<QStringList>("args");
        // Only "port" changes what the test does. The other words tell the reader which field
        // brings the text.
        QTest::addColumn<QString>("where"); // where the hostile text comes from
        QTest::newRow("identify") << QStringList{"identify"} << "banner";
        QTest::newRow("network") << QStringList{"network"} << "address";
        QTest::newRow("rssi") << QStringList{"rssi", "--count", "1"} << "address";
        QTest::newRow("send") << QStringList{"send", "--wait", "300", "X"} << "line";
        QTest::newRow("error quoting the port") << QStringList{"identify"} << "port";
        // The port does not open, so this row covers the error document of a subcommand that would
        // otherwise write to the base.
        QTest::newRow("set-mode error") << QStringList{"set-mode", "19200", "8N1"} << "port";
    }
    void hostileTextStaysValidJson()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, where);
        // DEL, the byte 0x98, ESC, a backslash and a quotation mark: two that a lenient JSON
        // writer leaves raw, and three that JSON requires to be escaped.
        const QByteArray hostile = "\x7f\x98\x1b\\\"";
        // Eight data bits, or the top bit would not come through.
        device->setMode({19200, 8, emu::Parity::None, 1});
        // With a network already in place, network and rssi get as far as the table of
        // subscribers, where the address is shown.
        device->setMapped(true);
        device->setBanner("Zarit-540 " + hostile);
        // Only the first two bytes go into the address, DEL and 0x98, which are the two looked for
        // in the output below.
        device->setSubscribers(
            {{1, "00:1A:2B:" + hostile.left(2) + ":4D:01", emu::Subscriber::Ok, true, -40}});
        device->setScriptedReply("SEND X", "ECHO " + hostile + "\r\n");
        // DEL and U+0098 (cp1251's byte 0x98).
        const QString controls = QString(QChar(0x7f)) + QChar(0x98);
        // For the "port" rows the text stands in the name of a port that does not exist, so it
        // comes back in the error and not from the device.
        const QString port = where == QLatin1String("port")
                                 ? QStringLiteral("/dev/rflink-") + controls
                                 : device->slavePath();
        const Run r =
            rflink(args + QStringList{QStringLiteral("--json"), QStringLiteral("--port"), port,
                                      QStringLiteral("--line"), QStringLiteral("19200,8,N,1")});
        // Checked first, because a run without output has no documents and would pass
        // VERIFY_DOCUMENTS.
        QVERIFY2(!r.bytes.isEmpty(), qPrintable(r.err));
        VERIFY_DOCUMENTS(r);
        // Escaped on the line, whole once read.
        QVERIFY2(r.bytes.contains("\\u007f\\u0098"), r.bytes.constData());
        // The first check saw the escaped form in the raw bytes. This one finds the two characters
        // in the parsed document, so nothing was dropped or replaced on the way.
        QVERIFY2(carries(r.documents().first(), controls), r.bytes.constData());
    }

    // A base at 19200 8N1 while the port starts at 4800 7E2: the sweep runs
    // in the dialog's order and finds it at its fourth try.
    void identifySearchFindsTheBase()
    {
        // The base answers only at this mode, so the first question, sent at the starting line,
        // gets no answer and the sweep begins.
        device->setMode({19200, 8, emu::Parity::None, 1});
        const Run r = rflink(onDevice({QStringLiteral("identify"), QStringLiteral("--search"),
                                       QStringLiteral("--json"), QStringLiteral("--save")}));
        QCOMPARE(r.code, 0);
        VERIFY_DOCUMENTS(r);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("banner")).toString(), QStringLiteral("Zarit-540-03 v2.1"));
        QCOMPARE(o.value(QStringLiteral("searched")).toBool(), true);
        const QJsonObject line = o.value(QStringLiteral("line")).toObject();
        QCOMPARE(line.value(QStringLiteral("baud")).toInt(), 19200);
        QCOMPARE(line.value(QStringLiteral("dataBits")).toInt(), 8);
        QCOMPARE(line.value(QStringLiteral("parity")).toString(), QStringLiteral("none"));
        QCOMPARE(line.value(QStringLiteral("stopBits")).toDouble(), 1.0);

        // The rate changes first while 8 N 1 stays: 4800, 9600, 14400, 19200. That makes 19200 the
        // fourth of 84 tries, and there must be no fifth.
        QVERIFY(r.err.contains(QStringLiteral("попытка 1/84: 4800 8 N 1")));
        QVERIFY(r.err.contains(QStringLiteral("попытка 4/84: 19200 8 N 1")));
        QVERIFY(!r.err.contains(QStringLiteral("попытка 5/84")));
        QVERIFY(r.err.contains(QStringLiteral("Корректные настройки COM-порта найдены")));

        // On the wire: the first GETVER at the old settings, four PINGs at
        // 4800, 9600, 14400 and 19200, the second GETVER at the found mode.
        const QList<emu::SeenCommand> log = device->commandLog();
        // Each command with the rate it was received at, such as PING@9600, so that one comparison
        // covers both the order and the line.
        QStringList seen;
        for (const emu::SeenCommand& c : log)
            seen << QStringLiteral("%1@%2").arg(QString::fromLatin1(c.text)).arg(c.baud);
        QCOMPARE(seen, (QStringList{"GETVER@4800", "PING@4800", "PING@9600", "PING@14400",
                                    "PING@19200", "GETVER@19200"}));

        // --save keeps the found settings for the wizard.
        TRegistryFile store;
        QVERIFY(store.Load());
        // Read through the class the program itself stores its settings with, so this checks the
        // values and not the layout of the file.
        const auto values = store.Values(kRegistryPath + QStringLiteral("\\ComPort"));
        QVERIFY(values.has_value());
        QStringList stored;
        for (const TRegValue& v : *values)
            stored << v.name + QLatin1Char('=') + v.text;
        // The found rate is stored, not the one the run started with.
        QVERIFY(stored.contains(QStringLiteral("BaudRate=19200")));
        QVERIFY(stored.contains(QStringLiteral("Port=") + device->slavePath()));

        // The stored port and line are the defaults of the next run.
        const Run again = rflink({QStringLiteral("identify")});
        QCOMPARE(again.code, 0);
    }

    // A silent base: exit 4, an error document naming the command that went
    // unanswered, the port and its line.
    void silentDevice_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("command");
        QTest::newRow("identify") << QStringList{"identify"} << "GETVER";
        // The space at the end belongs to the command. It is compared exactly, so it must stay in
        // the expected text.
        QTest::newRow("set-mode") << QStringList{"set-mode", "19200", "8N1"}
                                  << "SET_COMM_PAR 19200 008 NONE 001 ";
        QTest::newRow("network") << QStringList{"network"} << "STATE";
        QTest::newRow("rssi") << QStringList{"rssi"} << "STATE";
        // The text given to send goes out with "SEND " in front of it, and the error names the
        // whole command as sent.
        QTest::newRow("send") << QStringList{"send", "--wait", "200", "RSSI 0"} << "SEND RSSI 0";
    }

    void silentDevice()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, command);
        // The base takes the commands and answers none, while its port opens as usual, so the
        // failure is a time-out with code 4 and not a port error with code 3.
        device->setSilent(true);
        const Run r = rflink(onDevice(args + QStringList{QStringLiteral("--json")}));
        QCOMPARE(r.code, 4);
        VERIFY_DOCUMENTS(r);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("kind")).toString(), QStringLiteral("error"));
        QCOMPARE(o.value(QStringLiteral("code")).toString(), QStringLiteral("timeout"));
        QCOMPARE(o.value(QStringLiteral("exitCode")).toInt(), 4);
        // Each subcommand opens with a different question, and the document has to name the one
        // that was left without an answer.
        QCOMPARE(o.value(QStringLiteral("command")).toString(), command);
        QCOMPARE(o.value(QStringLiteral("port")).toString(), device->slavePath());
        QVERIFY(o.value(QStringLiteral("line")).isObject());
        QVERIFY(!o.value(QStringLiteral("error")).toString().isEmpty());
    }

    // A time-out the engine reports names the command it waited for.
    void timeoutNamesItsCommand_data()
    {
        // One command is left unanswered while the others work, so the time-out comes in the
        // middle of an exchange and not at its first step.
        QTest::addColumn<QByteArray>("muted");
        QTest::addColumn<QStringList>("args");
        // A short time-out, since the row has to wait for it to run out.
        QTest::newRow("RECONF") << QByteArray("RECONF")
                                << QStringList{"network", "--search", "--timeout", "300"};
        QTest::newRow("SET_COMM_PAR") << QByteArray("SET_COMM_PAR 19200 008 NONE 001 ")
                                      << QStringList{"set-mode", "19200", "8N1"};
        QTest::newRow("GETMAP") << QByteArray("GETMAP") << QStringList{"network"};
    }
    void timeoutNamesItsCommand()
    {
        QFETCH(QByteArray, muted);
        QFETCH(QStringList, args);
        // RECONF is sent only by a search, and GETMAP without one is reached only when the base
        // already has a network, so the start depends on the arguments.
        device->setMapped(!args.contains(QStringLiteral("--search")));
        // An empty reply for a command means that the base says nothing to it.
        device->setScriptedReply(muted, QByteArray());
        const Run r = rflink(onDevice(args));
        QCOMPARE(r.code, 4);
        // The open bracket in the expected text ties the command to the message: it has to stand
        // right behind the words about the time-out.
        QVERIFY2(r.err.contains(QStringLiteral("Операция завершена по тайм-ауту (") +
                                QString::fromLatin1(muted)),
                 qPrintable(r.err));
    }

    // Port failures: the path, the system's reason, what to do, a stable
    // code and the errno; no wording of another system.
    void portFailures_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("error");
        QTest::newRow("missing") << "/dev/rflink-no-such-port"
                                 << "port-missing" << ENOENT;
        // 0 stands for "not checked": the test compares errno only for the rows that give one.
        QTest::newRow("not a tty") << "/dev/null"
                                   << "port-failed" << 0;
    }
    void portFailures()
    {
        QFETCH(QString, port);
        QFETCH(QString, code);
        QFETCH(int, error);
        const Run r = rflink(
            {QStringLiteral("identify"), QStringLiteral("--json"), QStringLiteral("--port"), port});
        // Code 3 is for the port and 4 for a base that does not answer, so a script can tell a
        // wrong cable or name from a silent device.
        QCOMPARE(r.code, 3);
        VERIFY_DOCUMENTS(r);
        QVERIFY2(r.err.contains(QStringLiteral("Не могу открыть COM порт")), qPrintable(r.err));
        QVERIFY(r.err.contains(port));
        QVERIFY(!r.err.contains(QLatin1String("win error")));
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("code")).toString(), code);
        QCOMPARE(o.value(QStringLiteral("port")).toString(), port);
        // Null and not an empty string: the port did not open, so no command was ever waited for.
        QVERIFY(o.value(QStringLiteral("command")).isNull());
        if (error)
            QCOMPARE(o.value(QStringLiteral("errno")).toInt(), error);
        if (code == QLatin1String("port-missing"))
            QVERIFY(r.err.contains(QStringLiteral("rflink ports")));
    }

    // The port held by another process (here: this test, as the wizard
    // would hold it): exit 3, saying so; released, the same run works.
    void busyPort()
    {
        // Opening it here puts the port in the hands of another process, as seen from rflink.
        // QSerialPort takes it for itself alone, so the second open is refused.
        QSerialPort holder(device->slavePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        const Run r = rflink(onDevice({QStringLiteral("identify"), QStringLiteral("--json")}));
        QCOMPARE(r.code, 3);
        VERIFY_DOCUMENTS(r);
        QCOMPARE(r.json().value(QStringLiteral("code")).toString(), QStringLiteral("port-busy"));
        QVERIFY2(r.err.contains(QStringLiteral("порт уже открыт")), qPrintable(r.err));
        // The message names the process that holds the port, which in this test is the test
        // program itself.
        QVERIFY(r.err.contains(QString::number(QCoreApplication::applicationPid())));
        QVERIFY(device->commandLog().isEmpty());
        // Released so that the last run shows the refusal came from the holder and not from the
        // port.
        holder.close();
        QCOMPARE(rflink(onDevice({QStringLiteral("identify")})).code, 0);
    }

    void setMode_data()
    {
        // What the user writes after set-mode, against the exact command the base has to receive
        // and the rate it runs at afterwards.
        QTest::addColumn<QStringList>("mode");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("baud");
        QTest::newRow("by hand") << QStringList{"19200", "8N1"}
                                 << "SET_COMM_PAR 19200 008 NONE 001 " << 19200;
        // All four fields in one argument. The data bits and stop bits go out padded to three
        // digits: 8 as 008, 2 as 002.
        QTest::newRow("comma form")
            << QStringList{"9600,8,O,2"} << "SET_COMM_PAR 9600 008 ODD 002" << 9600;
        // The name alone decides the mode: 9600, seven bits, even parity, two stop bits.
        QTest::newRow("template") << QStringList{"--template", "BG-PDE"}
                                  << "SET_COMM_PAR 9600 007 EVEN 002" << 9600;
    }

    void setMode()
    {
        QFETCH(QStringList, mode);
        QFETCH(QString, command);
        QFETCH(int, baud);
        const Run r = rflink(
            onDevice(QStringList{QStringLiteral("set-mode"), QStringLiteral("--json")} + mode));
        QCOMPARE(r.code, 0);
        VERIFY_DOCUMENTS(r);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("sent")).toString(), command);
        QCOMPARE(o.value(QStringLiteral("pingAnswered")).toBool(), true);
        // The line reported is the one at the end of the run, because the port has to follow the
        // base to its new mode before it can ask with PING.
        QCOMPARE(o.value(QStringLiteral("line")).toObject().value(QStringLiteral("baud")).toInt(),
                 baud);
        // After a success the port runs at the mode that was asked for, so the two objects have to
        // be equal in all their keys.
        QCOMPARE(o.value(QStringLiteral("mode")), o.value(QStringLiteral("line")));
        QCOMPARE(device->mode().baud, baud);
        // SET_COMM_PAR at the old mode, PING at the new one.
        const QList<emu::SeenCommand> log = device->commandLog();
        // Two commands and no more: the mode is set once, and a single PING checks it.
        QCOMPARE(log.size(), 2);
        QCOMPARE(QString::fromLatin1(log[0].text), command);
        QCOMPARE(log[0].baud, 4800);
        QCOMPARE(QString::fromLatin1(log[1].text), QStringLiteral("PING"));
        QCOMPARE(log[1].baud, baud);
        // set-mode changes the base and not the stored settings, as long as --save is not given.
        QVERIFY(!QFile::exists(storeFile()));
    }

    // What set-mode did, in each of its outcomes, as its document says it.
    void setModeOutcomes_data()
    {
        QTest::addColumn<QByteArray>("muted");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("confirmed");
        // A JSON value and not a bool, since there are three cases: answered, not answered, and
        // null for a PING that was not sent.
        QTest::addColumn<QJsonValue>("pingAnswered");
        QTest::addColumn<int>("baudAfter"); // the port's, at the end
        QTest::newRow("confirmed, PING answered")
            << QByteArray() << 0 << true << QJsonValue(true) << 19200;
        // The step's warning, exit 4; base and port run at the new mode.
        QTest::newRow("confirmed, no PONG")
            << QByteArray("PING") << 4 << true << QJsonValue(false) << 19200;
        // The base never confirmed, so the port stays at 4800 and no PING is tried. The exit code
        // is 4 as in the row above, and only "confirmed" tells the two apart.
        QTest::newRow("not confirmed")
            << QByteArray("SET_COMM_PAR 19200 008 NONE 001 ") << 4 << false << QJsonValue() << 4800;
    }
    void setModeOutcomes()
    {
        QFETCH(QByteArray, muted);
        QFETCH(int, code);
        QFETCH(bool, confirmed);
        QFETCH(QJsonValue, pingAnswered);
        QFETCH(int, baudAfter);
        // An empty muted text leaves the base answering everything, which is the first row.
        if (!muted.isEmpty())
            device->setScriptedReply(muted, QByteArray());
        const Run r = rflink(onDevice(
            {QStringLiteral("set-mode"), QStringLiteral("19200"), QStringLiteral("8N1"), "-j"}));
        QCOMPARE(r.code, code);
        VERIFY_DOCUMENTS(r);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("confirmed")).toBool(), confirmed);
        // Compared as a JSON value, so null and false are different answers here.
        QCOMPARE(o.value(QStringLiteral("pingAnswered")), pingAnswered);
        QCOMPARE(o.value(QStringLiteral("sent")).toString(),
                 QStringLiteral("SET_COMM_PAR 19200 008 NONE 001 "));
        // "mode" is what was asked for and is the same in all three outcomes, while "line" below
        // is where the port really ended.
        QCOMPARE(
            o.value(QStringLiteral("mode")).toObject().value(QStringLiteral("text")).toString(),
            QStringLiteral("19200,8,N,1"));
        QCOMPARE(o.value(QStringLiteral("line")).toObject().value(QStringLiteral("baud")).toInt(),
                 baudAfter);
        // The mode is set but nobody answered at it: the message has to say both, since the base
        // is no longer at its old line.
        if (code == 4 && confirmed)
            QVERIFY(r.err.contains(QStringLiteral(
                "Режим работы установлен успешно, но ответ от устройства не получен")));
    }

    void network()
    {
        // One subscriber with a link and one that cannot be seen, so the table below has both
        // kinds of row. The base has no network until a search is made.
        device->setSubscribers({{1, "00:1A:2B:3C:4D:01", emu::Subscriber::Ok, true, -40},
                                {2, "00:1A:2B:3C:4D:02", emu::Subscriber::NotVisible, true, -40}});
        // No network yet: the base says so, and that is a refusal.
        const Run none = rflink(onDevice({QStringLiteral("network"), QStringLiteral("-j")}));
        // The base did answer, so this is not a time-out: code 1 stands for a refusal, and the
        // message names the option that would help.
        QCOMPARE(none.code, 1);
        VERIFY_DOCUMENTS(none);
        QCOMPARE(none.json().value(QStringLiteral("code")).toString(),
                 QStringLiteral("no-network"));
        QVERIFY(none.err.contains(QStringLiteral("--search")));

        const Run r = rflink(onDevice(
            {QStringLiteral("network"), QStringLiteral("--search"), QStringLiteral("--json")}));
        QCOMPARE(r.code, 0);
        VERIFY_DOCUMENTS(r);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("mapped")).toBool(), true);
        QCOMPARE(o.value(QStringLiteral("searched")).toBool(), true);
        const QJsonArray devices = o.value(QStringLiteral("devices")).toArray();
        // The base itself is the first row and the two subscribers follow, so the subscriber with
        // number 01 stands at index 1.
        QCOMPARE(devices.size(), 3);
        const QJsonObject base = devices[0].toObject();
        QVERIFY(base.value(QStringLiteral("number")).isNull());
        QVERIFY(base.value(QStringLiteral("link")).isNull());
        QCOMPARE(base.value(QStringLiteral("type")).toString(), QStringLiteral("base"));
        const QJsonObject first = devices[1].toObject();
        QCOMPARE(first.value(QStringLiteral("number")).toString(), QStringLiteral("01"));
        QCOMPARE(first.value(QStringLiteral("address")).toString(),
                 QStringLiteral("00:1A:2B:3C:4D:01"));
        QCOMPARE(first.value(QStringLiteral("link")).toString(), QStringLiteral("ok"));
        // The subscriber that cannot be seen stays in the list, with its link as "none" for
        // programs and in words for people.
        QCOMPARE(devices[2].toObject().value(QStringLiteral("link")).toString(),
                 QStringLiteral("none"));
        QCOMPARE(devices[2].toObject().value(QStringLiteral("linkText")).toString(),
                 QStringLiteral("нет связи"));
        // The log covers both runs. The first stopped after its STATE; the second sent STATE
        // again, searched with RECONF, and read the result with GETADT and GETMAP.
        QCOMPARE(commandTexts(*device),
                 (QStringList{"STATE", "STATE", "RECONF", "GETADT", "GETMAP"}));

        // Now mapped: without --search the table comes from the test alone,
        // shown as step 4 shows it.
        device->clearCommandLog();
        const Run table = rflink(onDevice({QStringLiteral("network")}));
        QCOMPARE(table.code, 0);
        QVERIFY(table.out.startsWith(QStringLiteral("№")));
        QVERIFY(table.out.contains(QStringLiteral("Сетевой адрес")));
        QVERIFY(table.out.contains(QStringLiteral("01  00:1A:2B:3C:4D:01  Абонент  OK")));
        // No RECONF this time: reading the table must not start a new search, which would rebuild
        // a network that is in use.
        QCOMPARE(commandTexts(*device), (QStringList{"STATE", "GETADT", "GETMAP"}));
    }

    // The poll as a typed stream: a record per poll, the unanswered ones as
    // "miss", and an "end" with each subscriber's statistics.
    void rssiStream()
    {
        // No subscribers are set here, so the base has the four it starts with.
        device->setMapped(true);
        // The base counts from 0 and the rows from 1, so this silences the subscriber in row 2.
        device->setScriptedReply("SEND RSSI 1", QByteArray());
        const Run r = rflink(onDevice({QStringLiteral("rssi"), QStringLiteral("--count"),
                                       QStringLiteral("6"), QStringLiteral("--json")}));
        QCOMPARE(r.code, 0);
        VERIFY_DOCUMENTS(r);
        const QList<QJsonObject> docs = r.documents();
        // Six polls give six records, and the end follows. The second and sixth polls fall on the
        // silent subscriber: 1, 2, 3, 4, then again 1, 2.
        QCOMPARE(kinds(docs),
                 (QStringList{"sample", "miss", "sample", "sample", "sample", "miss", "end"}));
        // Four subscribers in turn, then round again.
        const int rows[] = {1, 2, 3, 4, 1, 2};
        // Null where no answer came. A 0 would read as a level.
        const QJsonValue levels[] = {-6, QJsonValue(), -24, -31, -6, QJsonValue()};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(docs[i].value(QStringLiteral("row")).toInt(), rows[i]);
            QCOMPARE(docs[i].value(QStringLiteral("levelDb")), levels[i]);
            QCOMPARE(docs[i].value(QStringLiteral("port")).toString(), device->slavePath());
        }
        QCOMPARE(docs[0].value(QStringLiteral("link")).toString(), QStringLiteral("ok"));
        QCOMPARE(docs[0].value(QStringLiteral("command")).toString(),
                 QStringLiteral("SEND RSSI 0"));
        const QJsonObject end = docs.last();
        // Six polls, two of them missed, so the silent subscriber was asked twice and both count.
        // An unanswered poll is a finding and not a failure of the run, so the exit code stays 0.
        QCOMPARE(end.value(QStringLiteral("polls")).toInt(), 6);
        QCOMPARE(end.value(QStringLiteral("misses")).toInt(), 2);
        QCOMPARE(end.value(QStringLiteral("exitCode")).toInt(), 0);
        const QJsonArray subs = end.value(QStringLiteral("subscribers")).toArray();
        QCOMPARE(subs.size(), 4);
        const QJsonObject one = subs[0].toObject(), two = subs[1].toObject();
        // With six polls over four subscribers the first two are asked twice and the others once.
        QCOMPARE(one.value(QStringLiteral("asked")).toInt(), 2);
        QCOMPARE(one.value(QStringLiteral("lossPercent")).toDouble(), 0.0);
        QCOMPARE(one.value(QStringLiteral("maxDb")).toInt(), -6);
        QCOMPARE(two.value(QStringLiteral("lossPercent")).toDouble(), 100.0);
        // A loss of 100 percent leaves no level to take a maximum of, so it is null.
        QVERIFY(two.value(QStringLiteral("maxDb")).isNull());
        QCOMPARE(two.value(QStringLiteral("last")).toObject().value(QStringLiteral("status")),
                 QJsonValue(QStringLiteral("no-answer")));

        // Leaves out the first three commands, STATE, GETADT and GETMAP, which fetch the table
        // before the polling starts.
        const QStringList polls = commandTexts(*device).mid(3);
        QCOMPARE(polls, (QStringList{"SEND RSSI 0", "SEND RSSI 1", "SEND RSSI 2", "SEND RSSI 3",
                                     "SEND RSSI 0", "SEND RSSI 1"}));
        // For people: the date and time, the number, the address, the level.
        const Run human = rflink(
            onDevice({QStringLiteral("rssi"), QStringLiteral("--count"), QStringLiteral("2")}));
        // Matched from the first character to the last, so two polls give two lines and nothing
        // else. The miss is written in words where the level would stand.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{"
                                              "3}  01  00:1A:2B:3C:4D:01  -6 дБ\\n.*  02  "
                                              "00:1A:2B:3C:4D:02  нет ответа\\n$"))
                .match(human.out)
                .hasMatch(),
            qPrintable(human.out));
    }

    // Every ending signal ends the watch as Ctrl-C does: polling stopped, the
    // port closed and free, an "end" record, 128 + the signal.
    void rssiWatchEndsOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void rssiWatchEndsOnSignal()
    {
        QFETCH(int, signal);
        device->setMapped(true);
        // Started without waiting, since --watch has no end of its own; the signal has to come
        // while it is polling.
        QProcess p;
        startProcess(p, onDevice({QStringLiteral("rssi"), QStringLiteral("--watch"), "-j"}));
        // The first three commands fetch the table, so with five the second poll has been sent and
        // the end record has something to count.
        QVERIFY(device->waitForCommandCount(5, 20000)); // STATE, GETADT, GETMAP, two polls
        ::kill(pid_t(p.processId()), signal);
        const Run r = finish(p, 20000);
        // 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP. The process ends by itself with that
        // code; one killed by the signal outright would give -1 here.
        QCOMPARE(r.code, 128 + signal);
        VERIFY_DOCUMENTS(r);
        const QJsonObject end = r.documents().last();
        QCOMPARE(end.value(QStringLiteral("kind")).toString(), QStringLiteral("end"));
        QCOMPARE(end.value(QStringLiteral("exitCode")).toInt(), 128 + signal);
        QCOMPARE(end.value(QStringLiteral("signal")).toInt(), signal);
        // At least two, not exactly two: polling goes on between the count above and the arrival
        // of the signal.
        QVERIFY(end.value(QStringLiteral("polls")).toInt() >= 2);
        QVERIFY(!end.value(QStringLiteral("subscribers")).toArray().isEmpty());
        // A command sent just before the end may still be on its way, so the count is taken only
        // after the line is quiet.
        QVERIFY(device->waitUntilQuiet(5000));
        const int polls = device->commandLog().size();
        QTest::qWait(1500); // longer than a poll: none follows
        QCOMPARE(device->commandLog().size(), polls);
        // Opening the port again works only if the ended process has let go of it.
        QSerialPort again(device->slavePath());
        QVERIFY(again.open(QIODevice::ReadWrite));
    }

    // The reader of stdout gone: SIGPIPE, 141, the port closed and free.
    void closedPipe()
    {
        device->setMapped(true);
        QProcess sh;
        // head ends after the first record, and the next write of rflink finds no reader.
        // PIPESTATUS[0] gives the exit code of rflink, where $? would give that of head; it is a
        // variable of bash, so plain sh will not do.
        sh.start(QStringLiteral("bash"),
                 {QStringLiteral("-c"),
                  QStringLiteral("'%1' rssi --watch --json --port '%2' | head -n 1 >/dev/null; "
                                 "echo ${PIPESTATUS[0]}")
                      .arg(QStringLiteral(RFLINK_CLI), device->slavePath())});
        QVERIFY(sh.waitForFinished(30000));
        // 128 + 13, the number of SIGPIPE, as a shell reports a program that this signal ended.
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()).trimmed(), QStringLiteral("141"));
        QSerialPort again(device->slavePath());
        QVERIFY(again.open(QIODevice::ReadWrite));
    }

    // stdout that cannot be written is a failure, not a success.
    void fullDisk_data()
    {
        QTest::addColumn<QStringList>("args");
        // Three ways of writing to stdout: a JSON document, the lines for people, and the help
        // text, each of which has to notice a write that failed.
        QTest::newRow("identify") << QStringList{"identify", "--json"};
        QTest::newRow("people's lines") << QStringList{"identify"};
        QTest::newRow("help") << QStringList{"identify", "--help"};
    }
    void fullDisk()
    {
        QFETCH(QStringList, args);
        QProcess p;
        // /dev/full refuses each write as a full disk does. It has to be set before the start, and
        // stdout is then not in the Run, so only the code and stderr are checked.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        startProcess(p, onDevice(args));
        const Run r = finish(p);
        // The base did answer, but the result was lost, and a script that saw 0 would go on as if
        // it had it.
        QCOMPARE(r.code, 1);
        if (!args.contains(QStringLiteral("--help")))
            QVERIFY2(r.err.contains(QLatin1String("No space left on device")), qPrintable(r.err));
    }

    // The base unplugged while polling: the path, the failure, what to do,
    // exit 3 with code "unplugged", no hang.
    void unpluggedWhilePolling()
    {
        device->setMapped(true);
        QProcess p;
        startProcess(p, onDevice({QStringLiteral("rssi"), QStringLiteral("--watch"), "-j"}));
        // Three commands fetch the table, so the fourth is the first poll, and the port goes away
        // in the middle of the polling.
        QVERIFY(device->waitForCommandCount(4, 20000)); // the first poll is out
        // Kept from before the unplugging, because the message has to name the port as the user
        // gave it.
        const QString path = device->slavePath();
        device->unplug();
        // A run that did not notice the loss would be killed after 20 seconds and give -1.
        const Run r = finish(p, 20000);
        QCOMPARE(r.code, 3);
        VERIFY_DOCUMENTS(r);
        QVERIFY2(r.err.contains(QStringLiteral("Ошибка обращения к COM-порту")), qPrintable(r.err));
        QVERIFY(r.err.contains(path + QStringLiteral(": ")));
        QVERIFY(r.err.contains(QStringLiteral("rflink ports")));
        QVERIFY(!r.err.contains(QLatin1String("win error")));
        // The samples taken before stay in the output, and the error is the last document, in
        // place of the "end".
        const QJsonObject last = r.documents().last();
        QCOMPARE(last.value(QStringLiteral("kind")).toString(), QStringLiteral("error"));
        QCOMPARE(last.value(QStringLiteral("code")).toString(), QStringLiteral("unplugged"));
        // The statistics gathered so far come with the error, so the polls made before the loss
        // are not wasted.
        QVERIFY(last.value(QStringLiteral("subscribers")).isArray());
    }

    void send()
    {
        device->setMapped(true);
        // The words behind the options are joined with a space into one text: RSSI and 2 become
        // "SEND RSSI 2".
        const Run r = rflink(
            onDevice({QStringLiteral("send"), QStringLiteral("--json"), QStringLiteral("--wait"),
                      QStringLiteral("300"), QStringLiteral("RSSI"), QStringLiteral("2")}));
        QCOMPARE(r.code, 0);
        VERIFY_DOCUMENTS(r);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("sent")).toString(), QStringLiteral("SEND RSSI 2"));
        QCOMPARE(o.value(QStringLiteral("port")).toString(), device->slavePath());
        QCOMPARE(o.value(QStringLiteral("lines")).toArray().size(), 1);
        // Index 2 is the third subscriber, since the base counts from 0, hence the address that
        // ends in 03.
        QVERIFY(o.value(QStringLiteral("lines"))
                    .toArray()[0]
                    .toString()
                    .startsWith(QLatin1String("RSSI 00:1A:2B:3C:4D:03")));

        // With --raw the text goes out as it is, without "SEND " in front, so the base itself
        // answers STATE.
        const Run raw = rflink(onDevice({QStringLiteral("send"), QStringLiteral("--raw"),
                                         QStringLiteral("--trace"), QStringLiteral("STATE")}));
        QCOMPARE(raw.code, 0);
        // The reply has five lines, the last of them END_STATE, and all are printed as they came.
        // The trace goes to stderr, so it does not add to this count.
        QCOMPARE(raw.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 5);
        QVERIFY(raw.out.endsWith(QStringLiteral("END_STATE\n")));
        // The trace: date and time to the millisecond, the sent line marked.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} > STATE"))
                     .match(raw.err)
                     .hasMatch(),
                 qPrintable(raw.err));
        // The received lines are marked the other way round, so the trace shows who said what.
        QVERIFY(raw.err.contains(QStringLiteral(" < END_STATE")));

        // Bytes by their codes, as they are.
        device->clearCommandLog();
        // The codes of the letters S, T, A, T, E. The base sees the same command as when it is
        // written in letters.
        const Run hex =
            rflink(onDevice({QStringLiteral("send"), QStringLiteral("--raw"),
                             QStringLiteral("--hex"), QStringLiteral("53 54 41 54 45")}));
        QCOMPARE(hex.code, 0);
        QCOMPARE(commandTexts(*device), QStringList{QStringLiteral("STATE")});
    }

    // The same commands through ser2net on 127.0.0.1: the address names the
    // port; over RFC 2217 the line follows set-mode on the server, over raw
    // TCP what needs to change the line is a usage error that sends nothing.
    void overTheNetwork()
    {
        // This server also passes the line settings on, which is what lets set-mode work from
        // afar.
        Ser2Net rfc2217;
        QVERIFY2(rfc2217.start(device->slavePath()), qPrintable(rfc2217.errorString()));
        const Run id = rflink({QStringLiteral("identify"), QStringLiteral("--json"),
                               QStringLiteral("--port"), rfc2217.url()});
        QCOMPARE(id.code, 0);
        QCOMPARE(id.json().value(QStringLiteral("banner")).toString(),
                 QStringLiteral("Zarit-540-03 v2.1"));
        // The document names the port by the address it was opened with, not by the device behind
        // the server.
        QCOMPARE(id.json().value(QStringLiteral("port")).toString(), rfc2217.url());
        const Run set = rflink({QStringLiteral("set-mode"), QStringLiteral("19200"),
                                QStringLiteral("8N1"), QStringLiteral("--port"), rfc2217.url()});
        QCOMPARE(set.code, 0);
        QCOMPARE(device->mode().baud, 19200);
        const QList<emu::SeenCommand> log = device->commandLog();
        // GETVER from identify, then SET_COMM_PAR and PING from set-mode.
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[2].text, QByteArray("PING"));
        // The PING arrived at the new rate and matched the mode of the base, so the server had
        // switched its side of the line as well.
        QCOMPARE(log[2].baud, 19200);
        QVERIFY(log[2].matched);
        // Both servers serve the same pseudo-terminal, so the first has to let go of it before the
        // second starts.
        rfc2217.kill();

        Ser2Net raw;
        QVERIFY2(raw.start(device->slavePath(), false), qPrintable(raw.errorString()));
        device->clearCommandLog();
        // Each needs another line than the server's, which cannot be changed over raw TCP: the
        // first to follow the base, the second to try the modes in turn, the third because it asks
        // for one.
        for (const QStringList& args :
             {QStringList{"set-mode", "9600", "8N1"}, QStringList{"identify", "--search"},
              QStringList{"identify", "--line", "9600,8,N,1"}}) {
            const Run r = rflink(args + QStringList{QStringLiteral("--port"), raw.url()});
            QCOMPARE(r.code, 2);
            QVERIFY2(r.err.contains(raw.url() + QStringLiteral(" задаёт сервер")),
                     qPrintable(r.err));
        }
        // All three were refused before anything went out. A SET_COMM_PAR that got through would
        // have left the base at a rate the server does not follow.
        QVERIFY(device->commandLog().isEmpty());
        // What needs no line control works: the base at the server's 9600 8N1.
        device->setMode({9600, 8, emu::Parity::None, 1});
        const Run plain = rflink({QStringLiteral("identify"), QStringLiteral("--port"), raw.url()});
        QCOMPARE(plain.code, 0);
        QCOMPARE(plain.out.trimmed(), QStringLiteral("Устройство: Zarit-540-03 v2.1"));
    }

    // A line longer than the receiver keeps: the link's notice of the cut
    // is no line of the device's, and is said apart. Far longer than the
    // pty holds, so that its end cannot come in one read with its start.
    void sendReportsACutLine()
    {
        // 524288 bytes without a line end. The test does not state how many of them are kept, only
        // that what is kept and what is dropped add up.
        const QByteArray longLine(512 * 1024, 'A');
        device->setScriptedReply("SEND X", longLine + "\r\nOK\r\n");
        const Run r =
            rflink(onDevice({QStringLiteral("send"), QStringLiteral("-j"), QStringLiteral("--wait"),
                             QStringLiteral("500"), QStringLiteral("X")}));
        QCOMPARE(r.code, 0);
        VERIFY_DOCUMENTS(r);
        const QJsonObject o = r.json();
        const QJsonArray lines = o.value(QStringLiteral("lines")).toArray();
        // The cut line and the OK behind it. A notice about the cut among the lines would make
        // three.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].toString().startsWith(QLatin1String("AAAA")));
        QCOMPARE(lines[1].toString(), QStringLiteral("OK"));
        const QJsonArray cut = o.value(QStringLiteral("truncated")).toArray();
        QCOMPARE(cut.size(), 1);
        // An index into "lines", so a reader knows which of them is not whole.
        QCOMPARE(cut[0].toObject().value(QStringLiteral("line")).toInt(), 0);
        // The text is plain ASCII, so its number of characters is its number of bytes, and nothing
        // is lost or counted twice at the cut.
        QCOMPARE(cut[0].toObject().value(QStringLiteral("droppedBytes")).toInt() +
                     lines[0].toString().size(),
                 longLine.size());
    }

    // The whole run's summary, and its error document, as documented.
    void commissionFollowsTheSchema()
    {
        device->setSubscribers({{1, "00:1A:2B:3C:4D:01", emu::Subscriber::Ok, true, -40},
                                {2, "00:1A:2B:3C:4D:02", emu::Subscriber::NotVisible, true, -40}});
        // "keep" means that no search is made, and the base has no network yet, so the run cannot
        // go on and ends as network does in the same state.
        const Run none = rflink(onDevice({QStringLiteral("commission"), QStringLiteral("-j"),
                                          QStringLiteral("--network"), QStringLiteral("keep")}));
        QCOMPARE(none.code, 1);
        VERIFY_DOCUMENTS(none);
        QCOMPARE(none.json().value(QStringLiteral("code")).toString(),
                 QStringLiteral("no-network"));
        // Without "keep" the run goes through, although it starts from the same base that the run
        // before has left without a network.
        const Run r = rflink(onDevice({QStringLiteral("commission"), QStringLiteral("-j"),
                                       QStringLiteral("--template"), QStringLiteral("2.0")}));
        QCOMPARE(r.code, 0);
        VERIFY_DOCUMENTS(r);
        // One of the two subscribers cannot be seen. That is written as a finding of the run, and
        // the exit code is still 0.
        QCOMPARE(r.json().value(QStringLiteral("findings")).toArray().size(), 1);
    }

    // The shell completes subcommands, their options, templates and ports.
    void bashCompletion_data()
    {
        QTest::addColumn<QStringList>("words"); // after "rflink", the last one being completed
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("subcommand") << QStringList{"i"} << QStringList{"identify"};
        // The options in front and the value of -p must be passed over to see that a subcommand is
        // wanted here.
        QTest::newRow("after common options")
            << QStringList{"-j", "-p", "/dev/x", "s"} << QStringList{"send", "set-mode"};
        QTest::newRow("option") << QStringList{"rssi", "--w"} << QStringList{"--watch"};
        // An empty word being completed offers everything that fits at that place. The names stand
        // in sorted order, as the test sorts what it gets.
        QTest::newRow("template") << QStringList{"set-mode", "--template", ""}
                                  << QStringList{"2.0", "BG-PDE", "Зарит"};
        QTest::newRow("help topic") << QStringList{"help", "ne"} << QStringList{"network"};
        QTest::newRow("port") << QStringList{"identify", "--port", "/dev/pt"}
                              << QStringList{"/dev/ptmx"};
    }
    void bashCompletion()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, offered);
        // A stand-in for a serial port, so that the port list is not empty.
        QStringList quoted{QStringLiteral("rflink")};
        // Quoted so that the empty word in the template row stays a word of its own; without the
        // quotes the shell would drop it, and the index below would point past the end.
        for (const QString& w : words)
            quoted << QLatin1Char('\'') + w + QLatin1Char('\'');
        // Does by hand what bash does at the Tab key: fills COMP_WORDS and COMP_CWORD, calls the
        // function and prints COMPREPLY. Word 0 is "rflink", so the index of the last word equals
        // the size of words: for "rssi" and "--w" it is 2.
        const QString script =
            QStringLiteral("_rflink_ports() { echo /dev/ptmx; }; COMP_WORDS=(%1); "
                           "COMP_CWORD=%2; _rflink; printf '%s\\n' \"${COMPREPLY[@]}\"")
                .arg(quoted.join(QLatin1Char(' ')))
                .arg(words.size());
        QProcess bash;
        // The completion file is sourced first, and _rflink_ports is defined after it. In the
        // other order the file's own function would win, and the result would depend on the ports
        // of the machine.
        bash.start(
            QStringLiteral("bash"),
            {QStringLiteral("-c"),
             QStringLiteral("source '%1'; %2").arg(QStringLiteral(RFLINK_COMPLETION), script)});
        QVERIFY(bash.waitForFinished(10000));
        // With nothing to offer printf still prints one empty line, which is left out here.
        QStringList got = QString::fromUtf8(bash.readAllStandardOutput())
                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The order in which the shell offers the words does not matter, so both sides are
        // compared in sorted order.
        got.sort();
        QCOMPARE(got, offered);
        QCOMPARE(bash.exitCode(), 0);
    }

    // Several ports in one call: side by side, one document per port, each
    // marked with its port; the exit code the first failing one's.
    void severalPortsAtOnce()
    {
        // A second base next to the one from init, with a version of its own, so that an answer
        // assigned to the wrong port would show.
        emu::PtyEmulator other;
        other.setPacing(false);
        other.setBanner("Zarit-540-03 v9.9");
        QVERIFY(other.start());
        const Run r =
            rflink({QStringLiteral("identify"), QStringLiteral("-j"), QStringLiteral("-p"),
                    device->slavePath(), QStringLiteral("-p"), other.slavePath()});
        QCOMPARE(r.code, 0);
        VERIFY_DOCUMENTS(r);
        // Collected by port and not by position, because runs side by side may finish in either
        // order.
        QHash<QString, QString> banners;
        for (const QJsonObject& d : r.documents())
            banners.insert(d.value(QStringLiteral("port")).toString(),
                           d.value(QStringLiteral("banner")).toString());
        QCOMPARE(banners.value(device->slavePath()), QStringLiteral("Zarit-540-03 v2.1"));
        QCOMPARE(banners.value(other.slavePath()), QStringLiteral("Zarit-540-03 v9.9"));
        // Two different ports, so neither document was written under the name of the other.
        QCOMPARE(banners.size(), 2);

        // People's lines say their port.
        const QString missing = QStringLiteral("/dev/rflink-no-such-port");
        // One good port and one that does not exist. The failure of one must not keep the other
        // from giving its answer.
        const Run human = rflink({QStringLiteral("identify"), QStringLiteral("-p"),
                                  other.slavePath(), QStringLiteral("-p"), missing});
        // The code of the port that failed, although the other was read without trouble.
        QCOMPARE(human.code, 3);
        QVERIFY2(human.out.contains(other.slavePath() + QStringLiteral(": Устройство: ")),
                 qPrintable(human.out));
        // With several ports the messages on stderr carry the name as well, or it would not be
        // clear which of them failed.
        QVERIFY(human.err.contains(QStringLiteral("rflink: ") + missing + QStringLiteral(": ")));
    }
};

// The main() this makes sets the config and data folders in the environment before any test runs.
// The rflink processes inherit them, which is how the test and the program come to share one
// private store.
RFLINK_TEST_MAIN(TestCli)
#include "tst_cli.moc"
