// rflink ports: the serial ports present, with the stable by-id link that
// survives replugging where the system has one.
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/Subcommands.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace cli {

namespace {

// System path → its link under /dev/serial/by-id.
QHash<QString, QString> byIdLinks()
{
    // Stays empty when the directory does not exist, as on systems without it, and the ports are
    // then listed without links.
    QHash<QString, QString> links;
    // QDir::System is needed in the filter below because the links lead to device nodes, which Qt
    // does not count as ordinary files. If two links lead to one device, the one listed later
    // replaces the earlier.
    const QDir dir(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& link :
         dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (link.isSymLink())
            links.insert(link.canonicalFilePath(), link.absoluteFilePath());
    return links;
}

// Lower-case hexadecimal filled with zeros to four digits: 1027 is 0x403 and gives "0403".
QString hex4(quint16 id) { return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')); }

} // namespace

// Needs no session: the ports are enumerated and none is opened, so a port in use by another
// program does not stop the listing. Text lines are printed port by port, while the JSON array is
// gathered and printed once at the end.
int RunPorts(const QStringList& arguments)
{
    QCommandLineParser parser;
    Describe(parser,
             QStringLiteral("Последовательные порты компьютера: путь, постоянная ссылка "
                            "/dev/serial/by-id, описание, изготовитель, серийный номер, USB "
                            "VID:PID."));
    QCommandLineOption json(QStringLiteral("json"),
                            QStringLiteral("Результат в JSON (ключи описаны в man rflink)."));
    parser.addOption(json);
    ParseOrFail(parser, arguments);
    RejectPositional(parser);
    // Replaces the early guess that main made from the raw arguments with what the parser actually
    // read.
    SetJsonOutput(parser.isSet(json));

    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    // A plain character comparison that ignores case, not a numeric one: "ttyUSB10" comes before
    // "ttyUSB2".
    std::sort(ports.begin(), ports.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        return QString::compare(a.portName(), b.portName(), Qt::CaseInsensitive) < 0;
    });
    const QHash<QString, QString> links = byIdLinks();

    QJsonArray list;
    for (const QSerialPortInfo& info : ports) {
        const QString path = info.systemLocation();
        // The keys of the map are canonical paths, so the port's path is brought to the same form
        // before the lookup. No match gives an empty string.
        const QString byId = links.value(QFileInfo(path).canonicalFilePath());
        // Shown only when both halves are known: vendor 0x0403 with product 0x6001 gives
        // "0403:6001".
        const QString usb =
            info.hasVendorIdentifier() && info.hasProductIdentifier()
                ? hex4(info.vendorIdentifier()) + QLatin1Char(':') + hex4(info.productIdentifier())
                : QString();
        // A missing link or USB id is written as null, so a script can tell it from a value; the
        // descriptive fields stay strings, empty when the system reports nothing.
        QJsonObject o{{QStringLiteral("name"), info.portName()},
                      {QStringLiteral("path"), path},
                      {QStringLiteral("byId"), byId.isEmpty() ? QJsonValue() : QJsonValue(byId)},
                      {QStringLiteral("description"), info.description()},
                      {QStringLiteral("manufacturer"), info.manufacturer()},
                      {QStringLiteral("serialNumber"), info.serialNumber()},
                      {QStringLiteral("usbId"), usb.isEmpty() ? QJsonValue() : QJsonValue(usb)}};
        list.append(o);

        // Only the known details are gathered, so the joined text has no stray commas and a port
        // without details prints as its bare path.
        QStringList details;
        for (const QString& d : {info.description(), info.manufacturer()})
            if (!d.isEmpty())
                details << d;
        if (!info.serialNumber().isEmpty())
            details << QStringLiteral("с/н ") + info.serialNumber();
        if (!usb.isEmpty())
            details << QStringLiteral("USB ") + usb;
        PrintLine(path +
                  (details.isEmpty() ? QString() : QStringLiteral("  ") + details.join(", ")));
        if (!byId.isEmpty())
            PrintLine(QStringLiteral("    ") + byId);
    }
    // Finding no ports is a normal outcome: the exit code is still exDone and the JSON is an empty
    // array.
    if (ports.isEmpty())
        PrintLine(QStringLiteral("Последовательные порты не найдены"));
    PrintJson(list);
    return exDone;
}

} // namespace cli
