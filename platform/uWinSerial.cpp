#include "platform/uWinSerial.h"
#include "platform/CPort.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWinEventNotifier>

#include <algorithm>
#include <cerrno>

#include <windows.h>

namespace {

// How long a write may hold the UI thread before it waits in the event loop.
constexpr DWORD kBlockingWriteMs = 100;

HANDLE handleOf(void* h) { return static_cast<HANDLE>(h); }

DWORD lineStopBits(TStopBits sb)
{
    switch (sb) {
    case sbOneStopBit: return ONESTOPBIT;
    case sbOne5StopBits: return ONE5STOPBITS;
    case sbTwoStopBits: return TWOSTOPBITS;
    }
    return ONESTOPBIT;
}

DWORD lineParity(TParityBits pr)
{
    switch (pr) {
    case prNone: return NOPARITY;
    case prOdd: return ODDPARITY;
    case prEven: return EVENPARITY;
    case prMark: return MARKPARITY;
    case prSpace: return SPACEPARITY;
    }
    return NOPARITY;
}

DWORD dtrControl(TDTRFlowControl dtr)
{
    switch (dtr) {
    case dtrDisable: return DTR_CONTROL_DISABLE;
    case dtrEnable: return DTR_CONTROL_ENABLE;
    case dtrHandshake: return DTR_CONTROL_HANDSHAKE;
    }
    return DTR_CONTROL_ENABLE;
}

DWORD rtsControl(TRTSFlowControl rts)
{
    switch (rts) {
    case rtsDisable: return RTS_CONTROL_DISABLE;
    case rtsEnable: return RTS_CONTROL_ENABLE;
    case rtsHandshake: return RTS_CONTROL_HANDSHAKE;
    case rtsToggle: return RTS_CONTROL_TOGGLE;
    }
    return RTS_CONTROL_DISABLE;
}

DWORD lineSettings(HANDLE h, const TComPort& p)
{
    // Every field is set here, none read first: a line left at a rate the
    // driver cannot name (a pseudo-terminal's custom rate under Wine) would
    // fail GetCommState before anything was set.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const int rate = BaudRateToInt(p.BaudRate, p.CustomBaudRate);
    dcb.BaudRate = DWORD(rate > 0 ? rate : 9600);
    dcb.ByteSize = BYTE(5 + int(p.DataBits));
    dcb.StopBits = BYTE(lineStopBits(p.StopBits));
    dcb.Parity = BYTE(lineParity(p.Parity.Bits));
    dcb.fBinary = TRUE;
    dcb.fParity = p.Parity.Check;
    dcb.fErrorChar = p.Parity.Check && p.Parity.Replace;
    dcb.ErrorChar = char(p.Parity.ReplaceChar);
    dcb.fNull = p.DiscardNull;
    dcb.EvtChar = char(p.EventChar);
    dcb.fOutxCtsFlow = p.FlowControl.OutCTSFlow;
    dcb.fOutxDsrFlow = p.FlowControl.OutDSRFlow;
    dcb.fDtrControl = dtrControl(p.FlowControl.ControlDTR);
    dcb.fRtsControl = rtsControl(p.FlowControl.ControlRTS);
    dcb.fDsrSensitivity = p.FlowControl.DSRSensitivity;
    dcb.fTXContinueOnXoff = p.FlowControl.TxContinueOnXoff;
    // Xon and Xoff at one code (both 0 by default) is no flow control on the
    // wire, and the driver refuses such a state: the line runs without it.
    const bool xonXoff = p.FlowControl.XonChar != p.FlowControl.XoffChar;
    dcb.fOutX = xonXoff && p.FlowControl.XonXoffOut;
    dcb.fInX = xonXoff && p.FlowControl.XonXoffIn;
    dcb.XonChar = char(xonXoff ? p.FlowControl.XonChar : 0x11);
    dcb.XoffChar = char(xonXoff ? p.FlowControl.XoffChar : 0x13);
    const int input = std::max(p.Buffer.InputSize, 16);
    dcb.XonLim = WORD(std::min(input / 4, 0xFFFF));
    dcb.XoffLim = WORD(std::min(input / 4, 0xFFFF));
    if (!SetCommState(h, &dcb)) {
        // A driver without RTS toggling (Wine's among them) refuses the
        // whole state; RTS then stays raised, as a Linux line leaves it.
        const DWORD refused = GetLastError();
        if ((refused != ERROR_NOT_SUPPORTED && refused != ERROR_INVALID_PARAMETER) ||
            dcb.fRtsControl != RTS_CONTROL_TOGGLE)
            return refused;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        if (!SetCommState(h, &dcb))
            return GetLastError();
    }

    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = DWORD(p.Timeouts.ReadInterval);
    t.ReadTotalTimeoutMultiplier = DWORD(p.Timeouts.ReadTotalMultiplier);
    t.ReadTotalTimeoutConstant = DWORD(p.Timeouts.ReadTotalConstant);
    t.WriteTotalTimeoutMultiplier = DWORD(p.Timeouts.WriteTotalMultiplier);
    t.WriteTotalTimeoutConstant = DWORD(p.Timeouts.WriteTotalConstant);
    if (!SetCommTimeouts(h, &t))
        return GetLastError();
    return 0;
}

// The second line of an open failure: the port's own hints, for the
// system's codes that mean the same as theirs.
QString openHint(const QString& name, DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return OpenFailureHint(name, ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return OpenFailureHint(name, EBUSY);
    default: return name;
    }
}

// Waits for an overlapped transfer of the owning thread to end; the count
// moved, or -1 with the code.
qint64 finish(HANDLE h, OVERLAPPED& ov, DWORD* error)
{
    DWORD n = 0;
    if (GetOverlappedResult(h, &ov, &n, TRUE))
        return qint64(n);
    *error = GetLastError();
    return -1;
}

} // namespace

TWinSerial::TWinSerial(QObject* parent) : TPortBackend(parent) {}

TWinSerial::~TWinSerial() { Close(); }

void TWinSerial::Open(const TComPort& settings)
{
    Close();
    resetFailure();
    const QString& name = settings.Port;
    if (name.isEmpty())
        throw EComPort(OpenFailureText(ERROR_FILE_NOT_FOUND, OpenFailureHint(QString(), 0)));
    const QString path = QStringLiteral("\\\\.\\") + name;
    HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        throw EComPort(OpenFailureText(int(code), openHint(name, code)));
    }
    DWORD code = 0;
    if (!SetupComm(h, DWORD(std::max(settings.Buffer.InputSize, 16)),
                   DWORD(std::max(settings.Buffer.OutputSize, 16))))
        code = GetLastError();
    // Drivers that keep their own queue sizes refuse SetupComm; the line
    // works all the same.
    if (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED)
        code = 0;
    if (code == 0)
        code = lineSettings(h, settings);
    if (code == 0 && !SetCommMask(h, EV_RXCHAR))
        code = GetLastError();
    if (code == 0)
        PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    m_stop = code == 0 ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (code == 0 && !m_stop)
        code = GetLastError();
    if (code != 0) {
        CloseHandle(h);
        throw EComPort(OpenFailureText(int(code), openHint(name, code)));
    }
    m_handle = h;
    m_notifyPending = false;
    m_watcher = std::thread([this] { watch(); });
}

void TWinSerial::Close()
{
    if (!m_handle)
        return;
    HANDLE h = handleOf(m_handle);
    SetEvent(handleOf(m_stop));
    // A changed mask ends a pending wait for events at once.
    SetCommMask(h, 0);
    if (m_watcher.joinable())
        m_watcher.join();
    CancelIoEx(h, nullptr);
    if (m_writing) {
        DWORD n = 0;
        GetOverlappedResult(h, static_cast<OVERLAPPED*>(m_writing), &n, TRUE);
        m_writtenAtClose = qint64(n);
        if (m_writeLoop)
            QMetaObject::invokeMethod(m_writeLoop, "quit", Qt::QueuedConnection);
    }
    CloseHandle(h);
    CloseHandle(handleOf(m_stop));
    m_handle = nullptr;
    m_stop = nullptr;
}

void TWinSerial::Purge(bool input, bool output)
{
    if (!m_handle)
        return;
    DWORD flags = 0;
    if (input)
        flags |= PURGE_RXCLEAR;
    if (output)
        flags |= PURGE_TXCLEAR;
    if (flags && !PurgeComm(handleOf(m_handle), flags))
        throw EComPort(QStringLiteral("Ошибка очистки буфера COM порта (win error code: %1)")
                           .arg(GetLastError()));
}

qint64 TWinSerial::Write(const QByteArray& text, qint64 timeoutMs)
{
    if (!m_handle)
        return -1;
    if (text.isEmpty())
        return 0;
    HANDLE h = handleOf(m_handle);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ov.hEvent)
        return -1;
    DWORD n = 0;
    DWORD error = 0;
    qint64 written = -1;
    if (WriteFile(h, text.constData(), DWORD(text.size()), &n, &ov)) {
        written = qint64(n);
    } else if (GetLastError() != ERROR_IO_PENDING) {
        error = GetLastError();
    } else if (WaitForSingleObject(ov.hEvent, kBlockingWriteMs) == WAIT_OBJECT_0) {
        written = finish(h, ov, &error);
    } else {
        // The driver ends the write at the port's write time-outs (a timer
        // stands guard for a driver that does not); the event loop runs
        // meanwhile, so the window stays alive, and a handler may close the
        // port, which cancels the write.
        QEventLoop loop;
        QWinEventNotifier done(ov.hEvent);
        connect(&done, &QWinEventNotifier::activated, &loop, &QEventLoop::quit);
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &loop, [h, &ov, &loop] {
            CancelIoEx(h, &ov);
            loop.quit();
        });
        guard.start(int(std::clamp<qint64>(timeoutMs + 1000, 1000, 1 << 30)));
        m_writing = &ov;
        m_writeLoop = &loop;
        m_writtenAtClose = -1;
        loop.exec();
        m_writing = nullptr;
        m_writeLoop = nullptr;
        if (!m_handle)
            written = std::max<qint64>(m_writtenAtClose, 0);
        else {
            written = finish(h, ov, &error);
            if (written < 0 && error == ERROR_OPERATION_ABORTED)
                written = 0; // what the guard cut short went nowhere
        }
    }
    CloseHandle(ov.hEvent);
    if (written < 0 && error != 0)
        notify(true, error);
    return written;
}

QByteArray TWinSerial::Read(int count)
{
    QByteArray text;
    if (!m_handle || count <= 0)
        return text;
    HANDLE h = handleOf(m_handle);
    const qint64 waiting = BytesAvailable();
    const int want = int(std::min<qint64>(count, waiting));
    if (want <= 0)
        return text;
    text.resize(want);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ov.hEvent)
        return QByteArray();
    DWORD n = 0;
    DWORD error = 0;
    qint64 got = -1;
    if (ReadFile(h, text.data(), DWORD(want), &n, &ov))
        got = qint64(n);
    else if (GetLastError() == ERROR_IO_PENDING)
        got = finish(h, ov, &error); // what is queued is there: no wait to speak of
    else
        error = GetLastError();
    CloseHandle(ov.hEvent);
    if (got < 0)
        notify(true, error);
    text.resize(int(std::max<qint64>(got, 0)));
    return text;
}

qint64 TWinSerial::BytesAvailable() const
{
    if (!m_handle)
        return 0;
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(handleOf(m_handle), &errors, &stat))
        return 0;
    return qint64(stat.cbInQue);
}

void TWinSerial::watch()
{
    HANDLE h = handleOf(m_handle);
    HANDLE stop = handleOf(m_stop);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ov.hEvent) {
        notify(true, GetLastError());
        return;
    }
    for (;;) {
        if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
            break;
        DWORD mask = 0;
        ResetEvent(ov.hEvent);
        if (!WaitCommEvent(h, &mask, &ov)) {
            const DWORD code = GetLastError();
            if (code != ERROR_IO_PENDING) {
                if (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0)
                    notify(true, code);
                break;
            }
            HANDLE both[2] = {ov.hEvent, stop};
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIoEx(h, &ov);
                DWORD ignored = 0;
                GetOverlappedResult(h, &ov, &ignored, TRUE);
                break;
            }
            DWORD ignored = 0;
            BOOL done = GetOverlappedResult(h, &ov, &ignored, FALSE);
            // Wine may signal the event before the wait has its result; a
            // close ends this wait too (the mask is changed then).
            if (!done && GetLastError() == ERROR_IO_INCOMPLETE)
                done = GetOverlappedResult(h, &ov, &ignored, TRUE);
            if (!done) {
                const DWORD failed = GetLastError();
                if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
                    break;
                // Clearing the buffers ends a pending wait under some drivers
                // (Wine's): the line is fine, the wait starts again.
                if (failed == ERROR_OPERATION_ABORTED)
                    continue;
                notify(true, failed);
                break;
            }
        }
        if (mask & EV_RXCHAR)
            notify(false, 0);
        else if (WaitForSingleObject(stop, 10) == WAIT_OBJECT_0)
            break; // an empty mask comes back at once: do not spin on it
    }
    CloseHandle(ov.hEvent);
}

void TWinSerial::notify(bool failed, unsigned long code)
{
    if (failed) {
        QMetaObject::invokeMethod(
            this,
            [this, code] {
                if (m_handle)
                    reportFailure(int(code));
            },
            Qt::QueuedConnection);
        return;
    }
    // One notice at a time: the reader takes everything that waits then.
    if (m_notifyPending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_notifyPending = false;
            const qint64 n = BytesAvailable();
            if (n > 0 && Received)
                Received(n);
        },
        Qt::QueuedConnection);
}

QStringList TWinSerial::SystemPorts(unsigned long* error)
{
    *error = 0;
    QStringList names;
    HKEY key = nullptr;
    const LONG opened =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key);
    // A machine without serial ports has no such key at all.
    if (opened == ERROR_FILE_NOT_FOUND)
        return names;
    if (opened != ERROR_SUCCESS) {
        *error = DWORD(opened);
        return names;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD nameLen = 256;
        wchar_t data[256];
        DWORD dataLen = sizeof data;
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, valueName, &nameLen, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &dataLen);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r == ERROR_MORE_DATA)
            continue; // no port name is that long
        if (r != ERROR_SUCCESS) {
            *error = DWORD(r);
            break;
        }
        if (type != REG_SZ)
            continue;
        QString port = QString::fromWCharArray(data, int(dataLen / sizeof(wchar_t)));
        while (port.endsWith(QChar(0)))
            port.chop(1);
        if (!port.isEmpty() && !names.contains(port))
            names << port;
    }
    RegCloseKey(key);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

std::unique_ptr<TPortBackend> MakeLocalBackend() { return std::make_unique<TWinSerial>(); }
