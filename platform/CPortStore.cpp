/*
 * Turns a port's settings into named text and number values under one registry key and back.
 * Enumerations, flags and characters pass through paired text converters, while sizes, time-outs
 * and a custom rate are kept as numbers. StoreSettings builds the whole list and hands it to the
 * registry file; LoadSettings looks each value up by name through ValueReader and assigns it to
 * the port. Missing text falls back to a default, but a missing number or a value of the wrong
 * kind raises EComPort.
 */
#include "platform/CPortStore.h"
#include "platform/uRegistry.h"

#include <QCoreApplication>
#include <QStringEncoder>

#include <algorithm>

namespace PortStore {

namespace {
// A name's position in the table is its enumeration value, so "9600" at index 7 yields br9600.
// Case is ignored, and text that matches no entry, including the empty text of a missing value,
// gives the fallback.
template <typename E, size_t N>
E fromNames(const QString& text, const char* const (&names)[N], E fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return E(i);
    return fallback;
}

// Each table must list its names in the order the enumeration declares them, because both
// directions work by index. Changing a name also makes settings already stored under the old one
// load as the fallback.
const char* const kBaudNames[] = {"Custom", "110",    "300",    "600",   "1200",  "2400",
                                  "4800",   "9600",   "14400",  "19200", "38400", "56000",
                                  "57600",  "115200", "128000", "256000"};
const char* const kStopNames[] = {"1", "1.5", "2"};
const char* const kDataNames[] = {"5", "6", "7", "8"};
const char* const kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kFlowNames[] = {"Hardware", "Software", "None", "Custom"};
const char* const kRTSNames[] = {"Disable", "Enable", "Handshake", "Toggle"};
const char* const kDTRNames[] = {"Disable", "Enable", "Handshake"};
} // namespace

// Codes 33 to 127 are written as the character itself, others as "#" and the decimal code: 65
// gives "A", 17 gives "#17". Space, code 32, takes the numeric form too.
QString CharToText(unsigned char c)
{
    if (c >= 33 && c <= 127)
        return QString(QChar(c));
    return QStringLiteral("#%1").arg(int(c));
}

// Reverses CharToText. Empty text, a "#" form that is not a number and a character without a
// single-byte code all give 0.
unsigned char TextToChar(const QString& text)
{
    if (text.isEmpty())
        return 0;
    // A lone "#" is the character itself, code 35, which CharToText writes without a number; the
    // size check lets it through to the encoder below.
    if (text.startsWith(QLatin1Char('#')) && text.size() > 1) {
        bool ok = false;
        const int code = text.mid(1).toInt(&ok);
        return ok ? (unsigned char)(code) : 0;
    }
    // Codes are those of the program's code page, as the "#" form writes
    // them; a character that the code page lacks has none.
    QStringEncoder cp1251("windows-1251");
    // Only the first character counts. One outside the basic plane takes two UTF-16 units, and
    // both are passed so that the encoder judges a whole character instead of half of one.
    const QByteArray code = cp1251(text.left(text.at(0).isHighSurrogate() ? 2 : 1));
    return cp1251.hasError() || code.size() != 1 ? 0 : (unsigned char)(code.at(0));
}

QString BoolToText(bool on) { return on ? QStringLiteral("Yes") : QStringLiteral("No"); }
// Whatever is not "yes" in some letter case reads as false, so a missing flag loads as off.
bool TextToBool(const QString& text)
{
    return text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
}

// The ToText functions index their table without a check, so the value must be a declared
// enumerator. The fallbacks of the TextTo functions are separate from the initial values in
// TComPort: unknown rate text gives br9600, though a new port starts at br4800.
QString BaudRateToText(TBaudRate br) { return QLatin1String(kBaudNames[br]); }
TBaudRate TextToBaudRate(const QString& t) { return fromNames(t, kBaudNames, br9600); }
QString StopBitsToText(TStopBits sb) { return QLatin1String(kStopNames[sb]); }
TStopBits TextToStopBits(const QString& t) { return fromNames(t, kStopNames, sbOneStopBit); }
QString DataBitsToText(TDataBits db) { return QLatin1String(kDataNames[db]); }
TDataBits TextToDataBits(const QString& t) { return fromNames(t, kDataNames, dbEight); }
QString ParityToText(TParityBits pr) { return QLatin1String(kParityNames[pr]); }
TParityBits TextToParity(const QString& t) { return fromNames(t, kParityNames, prNone); }
QString FlowControlToText(TFlowControl fc) { return QLatin1String(kFlowNames[fc]); }
TFlowControl TextToFlowControl(const QString& t) { return fromNames(t, kFlowNames, fcCustom); }
QString RTSToText(TRTSFlowControl r) { return QLatin1String(kRTSNames[r]); }
TRTSFlowControl TextToRTS(const QString& t) { return fromNames(t, kRTSNames, rtsDisable); }
QString DTRToText(TDTRFlowControl d) { return QLatin1String(kDTRNames[d]); }
TDTRFlowControl TextToDTR(const QString& t) { return fromNames(t, kDTRNames, dtrDisable); }

} // namespace PortStore

using namespace PortStore;

namespace {
const char* kLoadFailed = "Сбой при загрузке установок";
const char* kStoreFailed = "Сбой при сохранении установок";

// Reads values one by one in the stored order, failing like the registry
// does on a missing number or a value of the wrong kind.
class ValueReader {
public:
    // Keeps a reference, so the list must outlive the reader.
    explicit ValueReader(const QList<TRegValue>& values) : m_values(values) {}
    QString text(const char* name) const
    {
        // A missing text is returned empty and left to the converters' fallbacks; only a value of
        // another kind is an error.
        const TRegValue* v = find(name);
        if (!v)
            return QString();
        if (v->kind != TRegValue::String)
            throw EComPort(QString::fromUtf8(kLoadFailed));
        return v->text;
    }
    // A text value as stored, empty when missing or of another kind.
    QString storedText(const char* name) const
    {
        const TRegValue* v = find(name);
        return v && v->kind == TRegValue::String ? v->text : QString();
    }
    int number(const char* name) const
    {
        const TRegValue* v = find(name);
        if (!v || v->kind != TRegValue::DWord)
            throw EComPort(QString::fromUtf8(kLoadFailed));
        return int(v->number);
    }
    // A time-out as the settings dialog can show and take it back: a
    // hand-edited "-1" (0xffffffff) would be shown and then refused there.
    int timeout(const char* name) const
    {
        // Going through unsigned makes a negative number huge, so the cap catches it as well: -1
        // becomes 4294967295 and is returned as 99999.
        const auto ms = quint32(number(name));
        return int(std::min(ms, quint32(kMaxTimeoutMs)));
    }

private:
    // The first value with a matching name wins, whatever its case. The pointer leads into the
    // caller's list.
    const TRegValue* find(const char* name) const
    {
        for (const TRegValue& v : m_values)
            if (v.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }
    const QList<TRegValue>& m_values;
};

TRegValue textValue(const char* name, const QString& text)
{
    TRegValue v;
    v.kind = TRegValue::String;
    v.name = QLatin1String(name);
    v.text = text;
    return v;
}

TRegValue numberValue(const char* name, int number)
{
    TRegValue v;
    v.kind = TRegValue::DWord;
    v.name = QLatin1String(name);
    // A negative number is stored as its 32-bit pattern, and ValueReader::number turns it back.
    v.number = quint32(number);
    return v;
}
} // namespace

void TComPort::StoreSettings(const QString& registryPath)
{
    TRegistryFile file;
    // A file that cannot be read is kept aside by Save; only this key is ours.
    file.Load();
    const QString key = registryPath + QLatin1Char('\\') + objectName();
    // No port chosen (the stored one was not listed at start) is no reason
    // to forget the port stored.
    QString port = Port;
    // Read with storedText and not text, which would throw on a Port of the wrong kind and stop
    // the save.
    if (port.isEmpty())
        if (const auto stored = file.Values(key))
            port = ValueReader(*stored).storedText("Port");

    QList<TRegValue> v;
    v << textValue("Port", port) << textValue("BaudRate", BaudRateToText(BaudRate));
    // Written only for a custom rate; LoadSettings asks for it under the same condition, and its
    // absence there would be an error.
    if (BaudRate == brCustom)
        v << numberValue("CustomBaudRate", CustomBaudRate);
    v << textValue("StopBits", StopBitsToText(StopBits))
      << textValue("DataBits", DataBitsToText(DataBits))
      << textValue("Parity", ParityToText(Parity.Bits))
      << textValue("FlowControl", FlowControlToText(FlowControl.FlowControl()))
      << textValue("EventChar", CharToText(EventChar))
      << textValue("DiscardNull", BoolToText(DiscardNull))
      << textValue("Parity.Check", BoolToText(Parity.Check))
      << textValue("Parity.Replace", BoolToText(Parity.Replace))
      << textValue("Parity.ReplaceChar", CharToText(Parity.ReplaceChar))
      << numberValue("Buffer.OutputSize", Buffer.OutputSize)
      << numberValue("Buffer.InputSize", Buffer.InputSize)
      << numberValue("Timeouts.ReadInterval", Timeouts.ReadInterval)
      << numberValue("Timeouts.ReadTotalConstant", Timeouts.ReadTotalConstant)
      << numberValue("Timeouts.ReadTotalMultiplier", Timeouts.ReadTotalMultiplier)
      << numberValue("Timeouts.WriteTotalConstant", Timeouts.WriteTotalConstant)
      << numberValue("Timeouts.WriteTotalMultiplier", Timeouts.WriteTotalMultiplier)
      << textValue("FlowControl.ControlRTS", RTSToText(FlowControl.ControlRTS))
      << textValue("FlowControl.ControlDTR", DTRToText(FlowControl.ControlDTR))
      << textValue("FlowControl.DSRSensitivity", BoolToText(FlowControl.DSRSensitivity))
      << textValue("FlowControl.OutCTSFlow", BoolToText(FlowControl.OutCTSFlow))
      << textValue("FlowControl.OutDSRFlow", BoolToText(FlowControl.OutDSRFlow))
      << textValue("FlowControl.TxContinueOnXoff", BoolToText(FlowControl.TxContinueOnXoff))
      << textValue("FlowControl.XonXoffIn", BoolToText(FlowControl.XonXoffIn))
      << textValue("FlowControl.XonXoffOut", BoolToText(FlowControl.XonXoffOut))
      << textValue("FlowControl.XoffChar", CharToText(FlowControl.XoffChar))
      << textValue("FlowControl.XonChar", CharToText(FlowControl.XonChar));

    file.SetValues(key, v);
    if (!file.Save())
        throw EComPort(QString::fromUtf8(kStoreFailed));
}

// Fields are assigned as they are read, so an exception part-way leaves the earlier ones already
// changed. Text values that are missing reset their field to the converter's fallback, not to what
// the port held before.
void TComPort::LoadSettings(const QString& registryPath)
{
    TRegistryFile file;
    if (!file.Load())
        throw EComPort(QString::fromUtf8(kLoadFailed));
    const auto values = file.Values(registryPath + QLatin1Char('\\') + objectName());
    if (!values)
        throw EComPort(QString::fromUtf8(kLoadFailed));
    const ValueReader r(*values);

    Port = r.text("Port");
    BaudRate = TextToBaudRate(r.text("BaudRate"));
    if (BaudRate == brCustom)
        CustomBaudRate = r.number("CustomBaudRate");
    StopBits = TextToStopBits(r.text("StopBits"));
    DataBits = TextToDataBits(r.text("DataBits"));
    Parity.Bits = TextToParity(r.text("Parity"));
    // The summary has to come before the detailed flow values: it sets RTS, output CTS flow and
    // both Xon/Xoff directions, which the separate values further down then replace.
    FlowControl.SetFlowControl(TextToFlowControl(r.text("FlowControl")));
    EventChar = TextToChar(r.text("EventChar"));
    DiscardNull = TextToBool(r.text("DiscardNull"));
    Parity.Check = TextToBool(r.text("Parity.Check"));
    Parity.Replace = TextToBool(r.text("Parity.Replace"));
    Parity.ReplaceChar = TextToChar(r.text("Parity.ReplaceChar"));
    // Numbers have no fallback: a key without either buffer size fails the load.
    Buffer.OutputSize = r.number("Buffer.OutputSize");
    Buffer.InputSize = r.number("Buffer.InputSize");
    // Time-outs are capped at kMaxTimeoutMs, unlike the buffer sizes above, which are taken as
    // stored.
    Timeouts.ReadInterval = r.timeout("Timeouts.ReadInterval");
    Timeouts.ReadTotalConstant = r.timeout("Timeouts.ReadTotalConstant");
    Timeouts.ReadTotalMultiplier = r.timeout("Timeouts.ReadTotalMultiplier");
    Timeouts.WriteTotalConstant = r.timeout("Timeouts.WriteTotalConstant");
    Timeouts.WriteTotalMultiplier = r.timeout("Timeouts.WriteTotalMultiplier");
    FlowControl.ControlRTS = TextToRTS(r.text("FlowControl.ControlRTS"));
    FlowControl.ControlDTR = TextToDTR(r.text("FlowControl.ControlDTR"));
    FlowControl.DSRSensitivity = TextToBool(r.text("FlowControl.DSRSensitivity"));
    FlowControl.OutCTSFlow = TextToBool(r.text("FlowControl.OutCTSFlow"));
    FlowControl.OutDSRFlow = TextToBool(r.text("FlowControl.OutDSRFlow"));
    FlowControl.TxContinueOnXoff = TextToBool(r.text("FlowControl.TxContinueOnXoff"));
    FlowControl.XonXoffIn = TextToBool(r.text("FlowControl.XonXoffIn"));
    FlowControl.XonXoffOut = TextToBool(r.text("FlowControl.XonXoffOut"));
    FlowControl.XoffChar = TextToChar(r.text("FlowControl.XoffChar"));
    FlowControl.XonChar = TextToChar(r.text("FlowControl.XonChar"));
}

// A file that fails to load counts as having the key, so false means the file was loaded and the
// key was not in it.
bool RegistryKeyExists(const QString& key)
{
    TRegistryFile file;
    return !file.Load() || file.KeyExists(key);
}
