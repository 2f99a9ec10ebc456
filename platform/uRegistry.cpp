#include "platform/uRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// One override for the whole program, created on first use; empty means the default path.
QString& pathOverride()
{
    static QString p;
    return p;
}

QString escape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        // The counterpart of readQuoted: without the backslash, a quote inside a value would end
        // it early on the next load.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Reads a quoted string starting at pos (which holds the opening quote).
// Returns the position after the closing quote, or -1.
int readQuoted(const QString& line, int pos, QString& out)
{
    out.clear();
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return -1;
    for (int i = pos + 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= line.size())
                return -1;
            out += line[++i];
        } else if (c == QLatin1Char('"')) {
            return i + 1;
        } else {
            out += c;
        }
    }
    return -1;
}

#ifndef Q_OS_WIN
// The file's own reading and writing; on Windows the store is the registry
// itself (platform/uRegistryWin.cpp).
// The writer's temporaries are the store's name, this mark and six letters
// or digits: a save killed before its rename leaves one behind, and the
// next save removes only what bears the mark, never a user's copy beside
// the store (registry.reg.backup, registry.reg.old).
const QLatin1String kTemporaryMark(".saving-");
constexpr int kTemporaryLetters = 6;

void removeStrayTemporaries(const QFileInfo& file)
{
    const QString prefix = file.fileName() + kTemporaryMark;
    const QRegularExpression temporary(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(prefix) +
        QStringLiteral("[A-Za-z0-9]{%1}").arg(kTemporaryLetters)));
    const QFileInfoList found = QDir(file.absolutePath())
                                    .entryInfoList({prefix + QStringLiteral("*")},
                                                   QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : found)
        if (!f.isSymLink() && temporary.match(f.fileName()).hasMatch())
            QFile::remove(f.absoluteFilePath());
}

QString randomLetters(int count)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0; i < count; ++i)
        out += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return out;
}

// Writes data to a temporary beside path and renames it over path, so a
// reader finds the old file or the new one, never a part. Written by hand
// rather than with QSaveFile, which names its temporaries as a user might
// name a copy (the name and six characters) and, buffered, renames over the
// file even when the last writes fail at its commit: a full disk left the
// store empty. Here every write is checked, and the data's arrival on disk
// (fsync, then the size) before the rename.
bool replaceFile(const QString& path, const QByteArray& data)
{
    // Through a link to the file it names, as whoever placed the link meant.
    const QFileInfo info(path);
    const QString target =
        info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : path;
    struct stat old {};
    const bool existed = ::stat(QFile::encodeName(target).constData(), &old) == 0;
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(target + kTemporaryMark + randomLetters(kTemporaryLetters));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The file keeps the mode it had; a new one gets the user's umask.
    if (existed)
        ::fchmod(fd, old.st_mode & 07777);
    bool ok = true;
    qint64 done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += n;
    }
    struct stat written {};
    ok = ok && ::fsync(fd) == 0 && ::fstat(fd, &written) == 0 && written.st_size == data.size();
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}

// Moves a damaged file to backup, or where an earlier one is kept there, to
// the first free of backup.1, backup.2, ...: the first original is the one
// worth most, and none is overwritten.
bool keepAside(const QString& path, const QString& backup)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 0; n < 10000; ++n) {
        const QString name = n == 0 ? backup : backup + QLatin1Char('.') + QString::number(n);
        const QByteArray to = QFile::encodeName(name);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) ==
            0)
            return true;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system that cannot refuse to replace: looked at first.
        const QFileInfo taken(name);
        if (taken.exists() || taken.isSymLink())
            continue;
        return std::rename(from.constData(), to.constData()) == 0;
    }
    return false;
}
#endif
} // namespace

#ifndef Q_OS_WIN
QString TRegistryFile::DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/RFLinkSetup/registry.reg");
}

#endif

void TRegistryFile::SetPathOverride(const QString& path) { pathOverride() = path; }

QString TRegistryFile::CurrentPath()
{
    return pathOverride().isEmpty() ? DefaultPath() : pathOverride();
}

TRegistryFile::TRegistryFile(const QString& path) : m_path(path) {}

#ifndef Q_OS_WIN
bool TRegistryFile::Load()
{
    m_keys.clear();
    m_damaged = false;
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink())
        return true;
    // Opened without blocking and judged by the open descriptor: a FIFO in
    // the file's place would hang start-up, a link to a device would feed an
    // endless read.
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxFileSize) {
        if (fd >= 0)
            ::close(fd);
        m_damaged = true;
        return false;
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        m_damaged = true;
        return false;
    }
    const QByteArray data = f.read(MaxFileSize + 1);
    if (data.size() > MaxFileSize || f.error() != QFileDevice::NoError) {
        m_damaged = true;
        return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(data);
    Parse(text);
    if (utf8.hasError())
        m_damaged = true;
    return true;
}
#endif

void TRegistryFile::Parse(const QString& text)
{
    m_keys.clear();
    m_damaged = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool header = false;
    bool regedit4 = false;
    Key* current = nullptr;
    // A broken key exists but does not open; the file as a whole is damaged.
    auto breakKey = [&] {
        current->broken = true;
        m_damaged = true;
    };
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString t = line.trimmed();
        if (!header) {
            if (t.isEmpty())
                continue;
            header = true;
            regedit4 = t == QLatin1String("REGEDIT4");
            if (regedit4)
                continue; // otherwise keys below are read, but all marked broken
            // The first line with text is not the signature, so it goes on to be read as an
            // ordinary line and may itself open a key.
            m_damaged = true;
        }
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
            continue;
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            Key k;
            k.name = t.mid(1, t.size() - 2);
            k.broken = !regedit4;
            // A key that appears twice is merged into its first entry, ignoring case. The pointer
            // is taken after the append because growing the list may move its elements.
            if (Key* existing = find(k.name)) {
                current = existing;
            } else {
                m_keys.append(k);
                current = &m_keys.last();
            }
            continue;
        }
        if (!current) {
            m_damaged = true;
            continue;
        }
        TRegValue v;
        const int after = readQuoted(t, 0, v.name);
        if (after < 0 || after >= t.size() || t[after] != QLatin1Char('=')) {
            breakKey();
            continue;
        }
        const QString data = t.mid(after + 1);
        if (data.startsWith(QLatin1Char('"'))) {
            v.kind = TRegValue::String;
            // The closing quote must be the last character; anything after it breaks the key.
            if (readQuoted(data, 0, v.text) != data.size()) {
                breakKey();
                continue;
            }
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            v.kind = TRegValue::DWord;
            bool ok = false;
            const QString hex = data.mid(6);
            // Exactly eight characters are accepted: "0000012c" is 300. With another length ok
            // stays false and the key breaks.
            v.number = hex.size() == 8 ? hex.toUInt(&ok, 16) : 0;
            if (!ok) {
                breakKey();
                continue;
            }
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            v.kind = TRegValue::Other;
            // Kept word for word, so Save can write back a kind of value that is not interpreted
            // here.
            v.text = data;
        } else {
            breakKey();
            continue;
        }
        // Of values with the same name the last one wins, in the place of the first.
        bool replaced = false;
        for (TRegValue& old : current->values)
            if (old.name.compare(v.name, Qt::CaseInsensitive) == 0) {
                old = v;
                replaced = true;
            }
        if (!replaced)
            current->values.append(v);
    }
}

QString TRegistryFile::Serialize() const
{
    QString out = QStringLiteral("REGEDIT4\r\n");
    for (const Key& k : m_keys) {
        out += QStringLiteral("\r\n[") + k.name + QStringLiteral("]\r\n");
        for (const TRegValue& v : k.values) {
            out += QLatin1Char('"') + escape(v.name) + QStringLiteral("\"=");
            switch (v.kind) {
            case TRegValue::String:
                out += QLatin1Char('"') + escape(v.text) + QLatin1Char('"');
                break;
            case TRegValue::DWord:
                out += QStringLiteral("dword:%1").arg(v.number, 8, 16, QLatin1Char('0'));
                break;
            case TRegValue::Other: out += v.text; break;
            }
            out += QStringLiteral("\r\n");
        }
    }
    return out;
}

#ifndef Q_OS_WIN
bool TRegistryFile::Save()
{
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    removeStrayTemporaries(info);
    // Renamed, not copied: an unreadable file (or a FIFO, or a link to a
    // device) moves as it is. Refused, the save fails visibly.
    if (m_damaged && (info.exists() || info.isSymLink()) && !keepAside(m_path, BackupPath()))
        return false;
    m_damaged = false;
    return replaceFile(m_path, Serialize().toUtf8());
}
#endif

TRegistryFile::Key* TRegistryFile::find(const QString& key)
{
    for (Key& k : m_keys)
        if (k.name.compare(key, Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

const TRegistryFile::Key* TRegistryFile::find(const QString& key) const
{
    return const_cast<TRegistryFile*>(this)->find(key);
}

bool TRegistryFile::KeyExists(const QString& key) const { return find(key) != nullptr; }

bool TRegistryFile::KeyBroken(const QString& key) const
{
    const Key* k = find(key);
    return k && k->broken;
}

std::optional<QList<TRegValue>> TRegistryFile::Values(const QString& key) const
{
    const Key* k = find(key);
    // Broken and missing keys look the same here, and KeyBroken tells them apart. An intact key
    // without values gives an empty list.
    if (!k || k->broken)
        return std::nullopt;
    return k->values;
}

void TRegistryFile::SetValues(const QString& key, const QList<TRegValue>& values)
{
    Key* k = find(key);
    if (!k) {
        m_keys.append(Key{key, false, {}});
        k = &m_keys.last();
    }
    // The new list replaces the old values completely, so nothing damaged is left in the key and
    // it opens again.
    k->broken = false;
    k->values = values;
}
