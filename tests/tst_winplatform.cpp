// The Windows platform layer, run under Wine (or Windows) without a serial
// device: the settings in the current user's registry, the system's list of
// serial ports, and the caption derived from the executable's name.

#include "platform/CPort.h"
#include "platform/uRegistry.h"
#include "platform/uRegistryWin.h"
#include "platform/uWinSerial.h"
#include "ui/uDialogs.h"

#include <QtTest>

#include <windows.h>

namespace {

// Checks the port settings store from both sides: TComPort writes and reads the key, while raw
// Win32 calls look at the stored kinds or plant broken values. Tests share the real registry of
// the current user, so the key is wiped before every test and again at the end. The port list test
// instead writes made-up ports into the machine-wide list and takes them out itself. The title
// test touches no registry at all.
const QString kKey = kRegistryPath + QStringLiteral("\\ComPort");
// Must name the same key as kKey, here without the root because the Win32 calls take
// HKEY_CURRENT_USER separately. If the two drift apart, damage planted through one is not seen
// through the other.
const wchar_t* kSubKey = L"SOFTWARE\\Zarit\\RFLinkSetup\\ComPort";
const wchar_t* kPortsKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// The result is ignored on purpose: before the first store there is no such key, and that is no
// failure.
void deleteTree(HKEY root, const wchar_t* sub) { RegDeleteTreeW(root, sub); }

// The kind of a stored value as the registry holds it; 0 when missing.
DWORD kindOf(const wchar_t* name)
{
    DWORD type = 0;
    // With null data and size only the kind is asked for, so one call serves text and numbers of
    // any length.
    if (RegGetValueW(HKEY_CURRENT_USER, kSubKey, name, RRF_RT_ANY, &type, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return 0;
    return type;
}

// The size is in bytes and, for text, includes the closing null. The key is created when missing
// and opened when present, so this works both before and after StoreSettings.
void setValue(const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY h = nullptr;
    QCOMPARE(
        RegCreateKeyExW(HKEY_CURRENT_USER, kSubKey, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
        LONG(ERROR_SUCCESS));
    QCOMPARE(RegSetValueExW(h, name, 0, type, static_cast<const BYTE*>(data), size),
             LONG(ERROR_SUCCESS));
    RegCloseKey(h);
}

} // namespace

// QtTest runs the private slots in order of declaration and pairs a test with its rows by the
// _data suffix.
class TestWinPlatform : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and before each data row, so no row sees the damage done by the one
    // before.
    void init() { deleteTree(HKEY_CURRENT_USER, L"SOFTWARE\\Zarit"); }
    void cleanupTestCase() { deleteTree(HKEY_CURRENT_USER, L"SOFTWARE\\Zarit"); }

    void storeWritesTextAndNumberKinds();
    void storeRoundTrip();
    void loadFails_data();
    void loadFails();
    void keyExistsOnlyWhenWritten();
    void damagedKeyKeptBeforeOverwrite();
    void portListSortedAsText();
    void dialogTitleFromExecutable_data();
    void dialogTitleFromExecutable();
};

void TestWinPlatform::storeWritesTextAndNumberKinds()
{
    TComPort port;
    port.StoreSettings(kRegistryPath);
    QCOMPARE(kindOf(L"Port"), DWORD(REG_SZ));
    QCOMPARE(kindOf(L"BaudRate"), DWORD(REG_SZ));
    QCOMPARE(kindOf(L"Buffer.InputSize"), DWORD(REG_DWORD));
    QCOMPARE(kindOf(L"Timeouts.WriteTotalMultiplier"), DWORD(REG_DWORD));
    QCOMPARE(kindOf(L"FlowControl.XonChar"), DWORD(REG_SZ));
    // Written only for a custom rate.
    QCOMPARE(kindOf(L"CustomBaudRate"), DWORD(0));

    // Every value of the store is there (in what order the registry lists
    // them is its own affair: Wine sorts them by name).
    QList<TRegValue> values;
    unsigned long error = 0;
    QCOMPARE(WinRegistry::ReadKey(kKey, values, &error), WinRegistry::ReadResult::Read);
    // A setting added to or dropped from the store changes this count.
    QCOMPARE(values.size(), 28); // all but the custom rate
}

void TestWinPlatform::storeRoundTrip()
{
    TComPort out;
    out.Port = QStringLiteral("COM12");
    // CustomBaudRate is stored only along with brCustom; with another rate the 31250 below would
    // not reach the registry.
    out.BaudRate = brCustom;
    out.CustomBaudRate = 31250;
    out.DataBits = dbEight;
    out.StopBits = sbOneStopBit;
    out.Parity.Bits = prOdd;
    out.Timeouts.ReadInterval = 77;
    out.FlowControl.XonChar = 0x11;
    out.StoreSettings(kRegistryPath);

    TComPort in;
    in.LoadSettings(kRegistryPath);
    QCOMPARE(in.Port, out.Port);
    QCOMPARE(in.BaudRate, brCustom);
    QCOMPARE(in.CustomBaudRate, 31250);
    QCOMPARE(in.DataBits, dbEight);
    QCOMPARE(in.StopBits, sbOneStopBit);
    QCOMPARE(in.Parity.Bits, prOdd);
    QCOMPARE(in.Timeouts.ReadInterval, 77);
    QCOMPARE(in.FlowControl.XonChar, (unsigned char)0x11);
}

void TestWinPlatform::loadFails_data()
{
    QTest::addColumn<QString>("value");
    // Any other number is the registry kind the value is rewritten with.
    QTest::addColumn<int>("kind"); // 0: deleted
    QTest::newRow("number missing") << "Timeouts.ReadInterval" << 0;
    QTest::newRow("number stored as text") << "Buffer.InputSize" << int(REG_SZ);
    QTest::newRow("number stored as binary") << "Timeouts.WriteTotalConstant" << int(REG_BINARY);
}

void TestWinPlatform::loadFails()
{
    QFETCH(QString, value);
    QFETCH(int, kind);
    TComPort stored;
    stored.StoreSettings(kRegistryPath);
    const std::wstring name = value.toStdWString();
    if (kind == 0) {
        HKEY h = nullptr;
        RegOpenKeyExW(HKEY_CURRENT_USER, kSubKey, 0, KEY_WRITE, &h);
        QCOMPARE(RegDeleteValueW(h, name.c_str()), LONG(ERROR_SUCCESS));
        RegCloseKey(h);
    } else {
        // The digits are a readable number, so the load has to fail on the kind alone. The same 8
        // bytes (three digits and the null, 2 bytes each) serve both the text and the binary row.
        const wchar_t text[] = L"400";
        setValue(name.c_str(), DWORD(kind), text, sizeof text);
    }
    TComPort port;
    try {
        port.LoadSettings(kRegistryPath);
        QFAIL("loaded a key with a broken value");
    } catch (const EComPort& e) {
        QCOMPARE(e.Message(), QStringLiteral("Сбой при загрузке установок"));
    }
}

void TestWinPlatform::keyExistsOnlyWhenWritten()
{
    // Holds only because init() has removed what earlier tests stored.
    QVERIFY(!RegistryKeyExists(kKey));
    TComPort port;
    port.StoreSettings(kRegistryPath);
    QVERIFY(RegistryKeyExists(kKey));
}

void TestWinPlatform::damagedKeyKeptBeforeOverwrite()
{
    const wchar_t bad[] = L"not a number";
    // Planted before the store, as the only value of the key, so StoreSettings meets a key it
    // cannot load.
    setValue(L"Buffer.InputSize", REG_SZ, bad, sizeof bad);
    TComPort port;
    port.StoreSettings(kRegistryPath);
    QCOMPARE(kindOf(L"Buffer.InputSize"), DWORD(REG_DWORD));
    // What could not be read is kept beside it, never lost without a trace.
    DWORD type = 0;
    // kindOf() looks only in kSubKey, so the copy in the neighbouring .bak key is asked for
    // directly.
    QCOMPARE(RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Zarit\\RFLinkSetup\\ComPort.bak",
                          L"Buffer.InputSize", RRF_RT_ANY, &type, nullptr, nullptr),
             LONG(ERROR_SUCCESS));
    QCOMPARE(type, DWORD(REG_SZ));
}

void TestWinPlatform::portListSortedAsText()
{
    HKEY h = nullptr;
    // Writing under HKEY_LOCAL_MACHINE may need rights the run lacks, hence the skip. A key
    // created here as volatile is not kept over a restart.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPortsKey, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
        QSKIP("the system's list of serial ports cannot be written here");
    // Chosen so that the possible orders differ: by number it would be 1, 2, 10, as text it is 1,
    // 10, 2. The lower-case com1 would come last if case counted, since 'c' sorts after 'C'.
    const struct {
        const wchar_t* device;
        const wchar_t* port;
    } ports[] = {{L"\\Device\\Test2", L"COM2"},
                 {L"\\Device\\Test10", L"COM10"},
                 {L"\\Device\\Test1", L"com1"}};
    for (const auto& p : ports)
        RegSetValueExW(h, p.device, 0, REG_SZ, reinterpret_cast<const BYTE*>(p.port),
                       DWORD((wcslen(p.port) + 1) * sizeof(wchar_t)));
    unsigned long error = 0;
    const QStringList listed = TWinSerial::SystemPorts(&error);
    // Removed before the first check, because a failing QCOMPARE leaves the function and the
    // made-up ports would stay in the system's list.
    for (const auto& p : ports)
        RegDeleteValueW(h, p.device);
    RegCloseKey(h);
    QCOMPARE(error, 0ul);
    // Positions are compared rather than the whole list, as the machine may have ports of its own.
    // The search minds case, so com1 must come back as it was stored.
    const int c1 = listed.indexOf(QStringLiteral("com1"));
    const int c10 = listed.indexOf(QStringLiteral("COM10"));
    const int c2 = listed.indexOf(QStringLiteral("COM2"));
    // A missing port gives -1, which could pass the order check below as the smallest position.
    QVERIFY2(c1 >= 0 && c10 >= 0 && c2 >= 0, qPrintable(listed.join(QLatin1Char(' '))));
    QVERIFY(c1 < c10 && c10 < c2);
}

void TestWinPlatform::dialogTitleFromExecutable_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    // The folder and everything from the first dot go, then only the first letter stays a capital.
    // A name that starts with its dot is kept whole.
    QTest::newRow("installed") << "C:\\Program Files\\RFLinkSetup\\RFLinkSetup.exe"
                               << "Rflinksetup";
    QTest::newRow("two dots") << "C:\\x\\My.Tool.exe"
                              << "My";
    QTest::newRow("no name before the dot") << "C:\\x\\.exe"
                                            << ".exe";
}

void TestWinPlatform::dialogTitleFromExecutable()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(DeriveDialogTitle(path), title);
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestWinPlatform)
#include "tst_winplatform.moc"
