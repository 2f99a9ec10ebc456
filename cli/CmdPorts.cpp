// rflink ports: the serial ports present, with the stable by-id link that
// survives replugging where the system has one. On Windows, the system's
// list of serial devices, as the wizard shows it.
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/Subcommands.h"

#ifdef Q_OS_WIN
#include "platform/CPort.h"
#else
#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#endif

namespace cli {

namespace {

// Both versions of systemPorts fill this by position, so the order of the fields is part of their
// contract: a field added in the middle shifts the values after it. An empty string means the
// system gave no such value, and the JSON shows it as null, except for name and path.
struct TPortInfo {
    QString name, path, byId, description, manufacturer, serialNumber, usbId;
};

#ifdef Q_OS_WIN
// The registry's list names the ports alone: no maker, serial number or USB ids.
QList<TPortInfo> systemPorts()
{
    QList<TPortInfo> ports;
    try {
        // The port's name doubles as its path here; the five fields left empty become nulls in the
        // JSON.
        for (const QString& name : TComPort::EnumComPorts())
            ports.append({name, name, {}, {}, {}, {}, {}});
    } catch (const EComPort& e) {
        // A failed listing becomes the command's own Failure, so a half-filled list is never
        // returned.
        throw Failure{exPortFailed, e.Message()};
    }
    return ports;
}
#else

// System path → its link under /dev/serial/by-id.
QHash<QString, QString> byIdLinks()
{
    QHash<QString, QString> links;
    // Without this directory the listing is empty and so is the hash: the ports are then shown
    // without a permanent link. QDir::System is needed because the links lead to device nodes,
    // which are not regular files.
    const QDir dir(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& link :
         dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (link.isSymLink())
            links.insert(link.canonicalFilePath(), link.absoluteFilePath());
    return links;
}

// Pads to four lower-case hex digits, as USB ids are written: 0x403 gives "0403".
QString hex4(quint16 id) { return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')); }

QList<TPortInfo> systemPorts()
{
    QList<QSerialPortInfo> found = QSerialPortInfo::availablePorts();
    // The comparison is by text, not by number, so ttyUSB10 comes before ttyUSB2.
    std::sort(found.begin(), found.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        return QString::compare(a.portName(), b.portName(), Qt::CaseInsensitive) < 0;
    });
    const QHash<QString, QString> links = byIdLinks();
    QList<TPortInfo> ports;
    for (const QSerialPortInfo& info : found) {
        const QString path = info.systemLocation();
        // Half an id would be misleading, so the pair is left empty unless both the vendor and the
        // product are known.
        const QString usb =
            info.hasVendorIdentifier() && info.hasProductIdentifier()
                ? hex4(info.vendorIdentifier()) + QLatin1Char(':') + hex4(info.productIdentifier())
                : QString();
        // The path is resolved to its canonical form because byIdLinks keys its hash by the
        // canonical target of each link. A port with no link gets an empty string from value().
        ports.append({info.portName(), path, links.value(QFileInfo(path).canonicalFilePath()),
                      info.description(), info.manufacturer(), info.serialNumber(), usb});
    }
    return ports;
}
#endif

QJsonValue nullIfEmpty(const QString& s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); }

} // namespace

int RunPorts(const QStringList& arguments)
{
    QCommandLineParser parser;
    Describe(parser,
             QStringLiteral("Последовательные порты компьютера: путь, постоянная ссылка "
                            "/dev/serial/by-id, описание, изготовитель, серийный номер, USB "
                            "VID:PID."));
    const CommonOptions common;
    parser.addOption(common.json);
    parser.addOption(common.quiet);
    ParseOrFail(parser, arguments);
    RejectPositional(parser);
    Common output;
    output.json = parser.isSet(common.json);
    output.quiet = parser.isSet(common.quiet);
    ApplyOutputOptions(output);

    const QList<TPortInfo> ports = systemPorts();
    QJsonArray list;
    for (const TPortInfo& info : ports) {
        QJsonObject o{{QStringLiteral("name"), info.name},
                      {QStringLiteral("path"), info.path},
                      {QStringLiteral("byId"), nullIfEmpty(info.byId)},
                      {QStringLiteral("description"), nullIfEmpty(info.description)},
                      {QStringLiteral("manufacturer"), nullIfEmpty(info.manufacturer)},
                      {QStringLiteral("serialNumber"), nullIfEmpty(info.serialNumber)},
                      {QStringLiteral("usbId"), nullIfEmpty(info.usbId)}};
        list.append(o);

        // Only what is known is joined, so no stray commas appear; a port with nothing but an id
        // prints as its path, two blanks and "USB 0a1b:00ff".
        QStringList details;
        for (const QString& d : {info.description, info.manufacturer})
            if (!d.isEmpty())
                details << d;
        if (!info.serialNumber.isEmpty())
            details << QStringLiteral("с/н ") + info.serialNumber;
        if (!info.usbId.isEmpty())
            details << QStringLiteral("USB ") + info.usbId;
        PrintLine(info.path +
                  (details.isEmpty() ? QString() : QStringLiteral("  ") + details.join(", ")));
        if (!info.byId.isEmpty())
            PrintLine(QStringLiteral("    ") + info.byId);
    }
    // Finding no ports is not a failure: the document still goes out, with an empty list, and the
    // code is exDone.
    if (ports.isEmpty())
        PrintLine(QStringLiteral("Последовательные порты не найдены"));
    PrintDocument(QStringLiteral("result"), {{QStringLiteral("ports"), list}});
    return exDone;
}

} // namespace cli
