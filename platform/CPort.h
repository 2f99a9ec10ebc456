#pragma once
// Our stand-in for the serial-port component the wizard was designed around:
// every setting the program stores, with the same enumerations and defaults,
// built on QSerialPort. Failures are raised as EComPort carrying the Russian
// text the user is shown.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

class QSerialPort;
class TPortBackend;

enum TBaudRate : unsigned char {
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};
enum TDataBits : unsigned char { dbFive, dbSix, dbSeven, dbEight };
enum TStopBits : unsigned char { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TParityBits : unsigned char { prNone, prOdd, prEven, prMark, prSpace };
enum TDTRFlowControl : unsigned char { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSFlowControl : unsigned char { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum TFlowControl : unsigned char { fcHardware, fcSoftware, fcNone, fcCustom };

struct TComParity {
    TParityBits Bits = prEven;
    bool Check = false;
    bool Replace = true;
    unsigned char ReplaceChar = 0;
};

struct TComFlowControl {
    TDTRFlowControl ControlDTR = dtrEnable;
    TRTSFlowControl ControlRTS = rtsToggle;
    bool OutCTSFlow = false;
    bool OutDSRFlow = false;
    bool XonXoffIn = true;
    bool XonXoffOut = true;
    unsigned char XonChar = 0;
    unsigned char XoffChar = 0;
    bool DSRSensitivity = false;
    bool TxContinueOnXoff = false;

    // The summary stored as "FlowControl".
    TFlowControl FlowControl() const;
    // Sets RTS, output CTS flow and both Xon/Xoff directions for a summary;
    // fcCustom changes nothing.
    void SetFlowControl(TFlowControl fc);
};

// The largest time-out the settings dialog's five-digit fields hold.
constexpr int kMaxTimeoutMs = 99999;

struct TComTimeouts {
    int ReadInterval = 200;
    int ReadTotalMultiplier = 50;
    int ReadTotalConstant = 400;
    int WriteTotalMultiplier = 50;
    int WriteTotalConstant = 200;
};

struct TComBuffer {
    int InputSize = 1024;
    int OutputSize = 1024;
};

class EComPort : public std::runtime_error {
public:
    explicit EComPort(const QString& message);
    QString Message() const { return m_message; }

private:
    QString m_message;
};

// Rate in baud of an enumerated value (custom: the given custom rate).
int BaudRateToInt(TBaudRate br, int customRate = 0);
// Enumerated value for a rate, brCustom when the table has none.
TBaudRate IntToBaudRate(int rate);

// The second line of an open failure: the device's path with a plain hint
// for the codes an engineer meets (2 missing, 13 no access, 16 busy); an
// empty path means no port was selected.
QString OpenFailureHint(const QString& path, int code);
// The text an open failure raises: "Не могу открыть COM порт" with the code,
// then the line naming the port with what to do about it.
QString OpenFailureText(int code, const QString& secondLine);

QString FormatPortDescription(const QString& path, const QString& target,
                              const QString& description, const QString& manufacturer,
                              const QString& serialNumber, int vendorId, int productId);

class TComPort : public QObject {
    Q_OBJECT
public:
    explicit TComPort(QObject* parent = nullptr);
    ~TComPort() override;

    // Settings. They take effect when the port is opened; the program changes
    // them only while the port is closed.
    QString Port = QStringLiteral("COM6");
    TBaudRate BaudRate = br4800;
    int CustomBaudRate = 0;
    TDataBits DataBits = dbSeven;
    TStopBits StopBits = sbTwoStopBits;
    TComParity Parity;
    TComFlowControl FlowControl;
    TComTimeouts Timeouts;
    TComBuffer Buffer;
    unsigned char EventChar = 0;
    bool DiscardNull = false;

    // Characters received; delivered on the thread that owns the port (the UI
    // thread). A count of 0 reports that the device failed: the next read
    // raises the error.
    std::function<void(int count)> OnRxChar;

    bool Connected() const;
    void SetConnected(bool on);
    void Open();
    // Closes the port; pending transfers are aborted.
    void Close();
    // Closes a port that has failed, without waiting for pending transfers.
    void CloseAfterFailure();
    void ClearBuffer(bool input, bool output);
    // Writes synchronously within the write time-outs; returns the count
    // written. A write that takes longer than a moment keeps the event loop
    // running, so other handlers may run (and close the port) meanwhile.
    int WriteStr(const QByteArray& text);
    // True while a WriteStr waits for its text to go out; Close then cuts it
    // short, dropping what has not gone.
    bool Writing() const { return m_writing; }
    // Reads up to count characters that have arrived.
    int ReadStr(QByteArray& text, int count);

    // A network port being connected: Open waits in the event loop until
    // the server is reached or the user cancels.
    void CancelOpen();
    // A port whose line settings the program cannot change: a raw TCP
    // connection to a device server, whose configuration fixes the line.
    bool LineFixed() const;

    // Stores or loads all settings under registryPath + "\" + objectName().
    void StoreSettings(const QString& registryPath);
    void LoadSettings(const QString& registryPath);

    // Names of the serial ports present, sorted as text without regard to
    // case; a USB adapter also by its /dev/serial/by-id link.
    static QStringList EnumComPorts();
    // Device paths given on the command line (or the demo's emulator) that are
    // listed beside the system's ports.
    static void AddExtraPort(const QString& path);
    static void ClearExtraPorts();
    // What the system knows of a listed port, one fact a line: its device
    // path, the device a link names, the adapter's description, maker,
    // serial number and USB ids.
    static QString PortDescription(const QString& name);
    // The folder of the by-id links (tests; empty: the system's).
    static void SetByIdFolder(const QString& folder);

    // The local serial device behind the port (none for a network port).
    QSerialPort* serialPort() const;

signals:
    // A network port's connection is being made (true) or no longer.
    void Connecting(bool connecting, const QString& address);

private:
    // The backend for the port's name: local or network.
    void chooseBackend();
    void onFailed(int code, const QString& hint);
    // The text with the code, and the backend's line on what happened.
    [[noreturn]] void raise(const QString& text, int code);

    std::unique_ptr<TPortBackend> m_backend;
    bool m_failed = false;
    bool m_opening = false;
    int m_failCode = 0;
    bool m_writing = false;
    // The failure has been raised to a caller already: the receiver is not
    // told again, which would report one unplug twice.
    bool m_failureRaised = false;
    QString m_failHint;
};
