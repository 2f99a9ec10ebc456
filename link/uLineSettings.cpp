/*
 * Moves line parameters between a port's fields, the TLineMode value and positions in the four
 * selection lists, and words them for the user. ApplyLineMode puts SetLineValues between a close
 * and an open, so the new values take effect on a fresh connection. The list functions rest on
 * parallel arrays, one of texts and one of port values: an index has to mean the same setting in
 * both. Templates are found by comparing whole modes.
 */
#include "link/uLineSettings.h"

TLineMode LineModeOf(const TComPort& port)
{
    return {port.BaudRate, port.CustomBaudRate, port.DataBits, port.StopBits, port.Parity.Bits};
}

void SetLineValues(TComPort& port, const TLineMode& mode)
{
    port.BaudRate = mode.baud;
    // Modes built from the lists or templates carry customBaud 0; skipping the write keeps the
    // port's stored custom rate from being overwritten by that zero.
    if (mode.baud == brCustom)
        port.CustomBaudRate = mode.customBaud;
    port.DataBits = mode.dataBits;
    port.StopBits = mode.stopBits;
    port.Parity.Bits = mode.parity;
}

void ApplyLineMode(TComPort& port, const TLineMode& mode)
{
    // The server's configuration sets that line; reopening the connection
    // would change nothing on it.
    if (port.LineFixed())
        return;
    // If Close raises, the port's values are still the old ones; if Open raises, the port object
    // already holds the new ones.
    port.Close();
    SetLineValues(port, mode);
    port.Open();
}

QString LineFixedText(const TComPort& port)
{
    return QStringLiteral("Параметры линии сетевого порта %1 задаёт сервер: программа не может "
                          "их изменить. Режим линии меняется в настройке сервера; чтобы программа "
                          "задавала его сама, откройте порт по адресу rfc2217://.")
        .arg(port.Port);
}

QString LineModeText(const TLineMode& mode)
{
    const int rate = BaudRateToInt(mode.baud, mode.customBaud);
    const QString baud =
        rate > 0 ? QStringLiteral("%1 бод").arg(rate) : QStringLiteral("скорость не задана");
    // A chain with a default: a value other than five, six or seven bits reads as 8.
    const int bits = mode.dataBits == dbFive    ? 5
                     : mode.dataBits == dbSix   ? 6
                     : mode.dataBits == dbSeven ? 7
                                                : 8;
    QString parity;
    switch (mode.parity) {
    case prNone: parity = QStringLiteral("без контроля чётности"); break;
    case prOdd: parity = QStringLiteral("дополнение до нечётности"); break;
    case prEven: parity = QStringLiteral("дополнение до чётности"); break;
    case prMark: parity = QStringLiteral("бит чётности всегда 1"); break;
    case prSpace: parity = QStringLiteral("бит чётности всегда 0"); break;
    }
    const QString stop = mode.stopBits == sbOneStopBit ? QStringLiteral("1 стоповый бит")
                         : mode.stopBits == sbOne5StopBits ? QStringLiteral("1,5 стоповых бита")
                                                           : QStringLiteral("2 стоповых бита");
    return QStringLiteral("%1, %2 бит данных, %3, %4").arg(baud).arg(bits).arg(parity, stop);
}

namespace LineSettings {

namespace {
// Order must match the BaudRateItems texts, and a new rate also needs the bound 7 in BaudRateAt
// raised. The four tables leave out values a port can have, such as brCustom, dbFive,
// sbOne5StopBits or prMark; indexOf gives -1 for those.
const TBaudRate kBaud[] = {br4800, br9600, br14400, br19200, br38400, br57600, br115200};
const TDataBits kData[] = {dbSeven, dbEight};
const TStopBits kStop[] = {sbOneStopBit, sbTwoStopBits};
const TParityBits kParity[] = {prNone, prOdd, prEven};

template <typename T, size_t N> int indexOf(const T (&table)[N], T value)
{
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value)
            return int(i);
    return -1;
}
} // namespace

QStringList BaudRateItems()
{
    return {"4800", "9600", "14400", "19200", "38400", "57600", "115200"};
}
QStringList DataBitsItems() { return {QStringLiteral("7  бит"), QStringLiteral("8  бит")}; }
// The blank after 1 matters: SET_COMM_PAR is composed from the list texts, so it reaches the
// device.
QStringList StopBitsItems() { return {"1 ", "2"}; }
QStringList ParityItems()
{
    return {QStringLiteral("Бит четности отсутствует"), QStringLiteral("Дополнение до нечетности"),
            QStringLiteral("Дополнение до четности")};
}

int BaudRateIndex(TBaudRate br) { return indexOf(kBaud, br); }
int DataBitsIndex(TDataBits db) { return indexOf(kData, db); }
int StopBitsIndex(TStopBits sb) { return indexOf(kStop, sb); }
int ParityIndex(TParityBits pr) { return indexOf(kParity, pr); }

TBaudRate BaudRateAt(int index) { return index >= 0 && index < 7 ? kBaud[index] : br9600; }
// These three map by comparison, not through the tables, so reordering kData, kStop or kParity
// means changing them too. Index and value do not round-trip for unlisted values: dbFive gives -1,
// and -1 gives dbEight.
TDataBits DataBitsAt(int index) { return index == 0 ? dbSeven : dbEight; }
TStopBits StopBitsAt(int index) { return index == 1 ? sbTwoStopBits : sbOneStopBit; }
TParityBits ParityAt(int index) { return index == 1 ? prOdd : index == 2 ? prEven : prNone; }

TLineMode ModeAt(int baudIndex, int dataIndex, int stopIndex, int parityIndex)
{
    return {BaudRateAt(baudIndex), 0, DataBitsAt(dataIndex), StopBitsAt(stopIndex),
            ParityAt(parityIndex)};
}

// Built on the first call and kept for the rest of the run, which is why TemplateOf may return a
// pointer into it.
const QList<TLineTemplate>& Templates()
{
    static const QList<TLineTemplate> templates{
        {QStringLiteral("2.0"),
         QStringLiteral("Протокол \"2.0\""),
         {br4800, 0, dbSeven, sbTwoStopBits, prEven}},
        {QStringLiteral("Зарит"),
         QStringLiteral("Протокол \"Зарит\""),
         {br19200, 0, dbEight, sbOneStopBit, prNone}},
        {QStringLiteral("BG-PDE"),
         QStringLiteral("Протокол \"BG-PDE\""),
         {br9600, 0, dbSeven, sbTwoStopBits, prEven}},
    };
    return templates;
}

// 9600, seven bits, two stop bits, even parity finds BG-PDE; the same with 4800 finds 2.0, and
// with eight bits nothing.
const TLineTemplate* TemplateOf(const TLineMode& mode)
{
    for (const TLineTemplate& t : Templates())
        if (t.mode == mode)
            return &t;
    return nullptr;
}

} // namespace LineSettings
