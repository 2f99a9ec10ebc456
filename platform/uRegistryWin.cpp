#include "platform/uRegistryWin.h"

#include <QStringList>

#include <windows.h>

namespace {

// The root and the path below it; only HKEY_CURRENT_USER is the program's.
bool splitKey(const QString& key, HKEY& root, std::wstring& sub)
{
    static const QString user = QStringLiteral("HKEY_CURRENT_USER\\");
    if (!key.startsWith(user, Qt::CaseInsensitive))
        return false;
    root = HKEY_CURRENT_USER;
    sub = key.mid(user.size()).toStdWString();
    return true;
}

// The full paths of a key's subkeys.
QStringList subkeys(const QString& key)
{
    QStringList names;
    HKEY root = nullptr;
    std::wstring sub;
    if (!splitKey(key, root, sub))
        return names;
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD len = 256;
        if (RegEnumKeyExW(h, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names << key + QLatin1Char('\\') + QString::fromWCharArray(name, int(len));
    }
    RegCloseKey(h);
    return names;
}

} // namespace

namespace WinRegistry {

ReadResult ReadKey(const QString& key, QList<TRegValue>& values, unsigned long* error)
{
    values.clear();
    *error = 0;
    HKEY root = nullptr;
    std::wstring sub;
    if (!splitKey(key, root, sub))
        return ReadResult::Missing;
    HKEY h = nullptr;
    const LONG opened = RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &h);
    if (opened == ERROR_FILE_NOT_FOUND)
        return ReadResult::Missing;
    if (opened != ERROR_SUCCESS) {
        *error = DWORD(opened);
        return ReadResult::Failed;
    }
    ReadResult result = ReadResult::Read;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLen = 16384;
        DWORD type = 0;
        DWORD size = 0;
        LONG r = RegEnumValueW(h, i, name, &nameLen, nullptr, &type, nullptr, &size);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS) {
            *error = DWORD(r);
            result = ReadResult::Failed;
            break;
        }
        QByteArray data(int(size) + 2, '\0');
        DWORD got = size;
        r = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
        if (r != ERROR_SUCCESS) {
            *error = DWORD(r);
            result = ReadResult::Failed;
            break;
        }
        TRegValue v;
        v.name = QString::fromWCharArray(name, int(nameLen));
        if (type == REG_SZ) {
            v.kind = TRegValue::String;
            v.text = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data.constData()),
                                             int(got / sizeof(wchar_t)));
            while (v.text.endsWith(QChar(0)))
                v.text.chop(1);
        } else if (type == REG_DWORD && got == sizeof(DWORD)) {
            v.kind = TRegValue::DWord;
            DWORD n = 0;
            memcpy(&n, data.constData(), sizeof n);
            v.number = quint32(n);
        } else {
            v.kind = TRegValue::Other;
        }
        values << v;
    }
    RegCloseKey(h);
    return result;
}

bool KeyExists(const QString& key)
{
    HKEY root = nullptr;
    std::wstring sub;
    if (!splitKey(key, root, sub))
        return false;
    HKEY h = nullptr;
    const LONG opened = RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &h);
    if (opened == ERROR_SUCCESS)
        RegCloseKey(h);
    // A key that exists but cannot be read counts as there: loading it then
    // fails visibly instead of the program starting on silent defaults.
    return opened != ERROR_FILE_NOT_FOUND;
}

unsigned long WriteKey(const QString& key, const QList<TRegValue>& values)
{
    HKEY root = nullptr;
    std::wstring sub;
    if (!splitKey(key, root, sub))
        return ERROR_INVALID_PARAMETER;
    HKEY h = nullptr;
    LONG r = RegCreateKeyExW(root, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                             nullptr, &h, nullptr);
    if (r != ERROR_SUCCESS)
        return DWORD(r);
    for (const TRegValue& v : values) {
        const std::wstring name = v.name.toStdWString();
        if (v.kind == TRegValue::DWord) {
            const DWORD n = v.number;
            r = RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n),
                               sizeof n);
        } else if (v.kind == TRegValue::String) {
            const std::wstring text = v.text.toStdWString();
            r = RegSetValueExW(h, name.c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(text.c_str()),
                               DWORD((text.size() + 1) * sizeof(wchar_t)));
        }
        if (r != ERROR_SUCCESS)
            break;
    }
    RegCloseKey(h);
    return DWORD(r);
}

unsigned long CopyKey(const QString& from, const QString& to)
{
    HKEY root = nullptr;
    std::wstring fromSub, toSub;
    if (!splitKey(from, root, fromSub) || !splitKey(to, root, toSub))
        return ERROR_INVALID_PARAMETER;
    HKEY src = nullptr;
    LONG r = RegOpenKeyExW(root, fromSub.c_str(), 0, KEY_READ, &src);
    if (r != ERROR_SUCCESS)
        return DWORD(r);
    HKEY dst = nullptr;
    r = RegCreateKeyExW(root, toSub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &dst, nullptr);
    if (r == ERROR_SUCCESS) {
        r = RegCopyTreeW(src, nullptr, dst);
        RegCloseKey(dst);
    }
    RegCloseKey(src);
    return DWORD(r);
}

} // namespace WinRegistry

// The store on Windows is the current user's registry itself; there is no
// file, so the path is empty and an override (the demo's own store on a
// pseudo-terminal, which Windows does not have) is not used.
QString TRegistryFile::DefaultPath() { return QString(); }

// Reads the program's key with every key below it.
bool TRegistryFile::Load()
{
    m_keys.clear();
    m_loaded.clear();
    m_damaged = false;
    QStringList pending{kRegistryPath};
    while (!pending.isEmpty()) {
        const QString key = pending.takeFirst();
        QList<TRegValue> values;
        unsigned long error = 0;
        const WinRegistry::ReadResult r = WinRegistry::ReadKey(key, values, &error);
        if (r == WinRegistry::ReadResult::Missing)
            continue;
        if (r == WinRegistry::ReadResult::Failed) {
            // It is there but does not open: loading it fails, and a save
            // keeps a copy before writing over it.
            m_keys.append(Key{key, true, {}});
            m_damaged = true;
        } else {
            m_keys.append(Key{key, false, values});
        }
        pending = subkeys(key) + pending;
    }
    m_loaded = m_keys;
    return true;
}

bool TRegistryFile::Save()
{
    for (const Key& k : m_keys) {
        if (k.broken)
            continue;
        // A value that is there in another kind than the one written (or a
        // key that could not be read) is kept aside first, under the key's
        // name with ".bak" (numbered after the first), as the file store
        // keeps a damaged file.
        bool overwrites = false;
        for (const Key& before : m_loaded) {
            if (before.name.compare(k.name, Qt::CaseInsensitive) != 0)
                continue;
            overwrites = before.broken;
            for (const TRegValue& old : before.values)
                for (const TRegValue& v : k.values)
                    if (old.name.compare(v.name, Qt::CaseInsensitive) == 0 && old.kind != v.kind)
                        overwrites = true;
        }
        if (overwrites) {
            QString backup = k.name + QStringLiteral(".bak");
            for (int n = 1; WinRegistry::KeyExists(backup) && n < 10000; ++n)
                backup = k.name + QStringLiteral(".bak.") + QString::number(n);
            if (WinRegistry::CopyKey(k.name, backup) != 0)
                return false;
        }
        if (WinRegistry::WriteKey(k.name, k.values) != 0)
            return false;
    }
    m_damaged = false;
    m_loaded = m_keys;
    return true;
}
