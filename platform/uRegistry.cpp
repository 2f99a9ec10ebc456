/*
 * Keeps a small registry in a REGEDIT4 text file. Load checks and reads the file and Parse turns
 * it into keys with values; lookups and SetValues work on that memory, and Save writes all of it
 * back. Since Save replaces the whole file, Load has to run first if the other keys are to
 * survive. A damage flag, set while loading, makes Save move the old file aside, and a broken key
 * withholds its values until SetValues fills it anew.
 */
#include "platform/uRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // For "Port"="COM6" read from 0 the result is 6, the place of the equals sign. A backslash
    // makes the next character literal, whatever it is; one at the end of the line leaves nothing
    // to take and fails.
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

// A save killed between writing its temporary and renaming it leaves the
// temporary behind under the name QSaveFile gave it: the file's name and six
// letters or digits.
void removeStrayTemporaries(const QFileInfo& file)
{
    const QRegularExpression temporary(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(file.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    const QFileInfoList found = QDir(file.absolutePath())
                                    .entryInfoList({file.fileName() + QStringLiteral(".??????")},
                                                   QDir::Files | QDir::Hidden | QDir::System);
    // The wildcard only narrows the list; the pattern then insists on letters and digits, so a
    // neighbour with another kind of suffix stays. Links are left alone too.
    for (const QFileInfo& f : found)
        if (!f.isSymLink() && temporary.match(f.fileName()).hasMatch())
            QFile::remove(f.absoluteFilePath());
}
} // namespace

QString TRegistryFile::DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/RFLinkSetup/registry.reg");
}

void TRegistryFile::SetPathOverride(const QString& path) { pathOverride() = path; }

QString TRegistryFile::CurrentPath()
{
    return pathOverride().isEmpty() ? DefaultPath() : pathOverride();
}

TRegistryFile::TRegistryFile(const QString& path) : m_path(path) {}

bool TRegistryFile::Load()
{
    m_keys.clear();
    m_damaged = false;
    const QFileInfo info(m_path);
    // No file at all is an empty, undamaged registry. A dangling link does not count as existing,
    // yet it goes on to fail at open and is marked as damaged.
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
    // Asks for one byte above the limit, so a file that grew after fstat is noticed instead of
    // being cut short.
    const QByteArray data = f.read(MaxFileSize + 1);
    if (data.size() > MaxFileSize || f.error() != QFileDevice::NoError) {
        m_damaged = true;
        return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(data);
    Parse(text);
    // Has to follow Parse, which clears the flag. The keys remain usable, so Load still succeeds,
    // but Save will keep the old file as a backup.
    if (utf8.hasError())
        m_damaged = true;
    return true;
}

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
                // Padded to the eight digits Parse demands: 300 becomes dword:0000012c.
                out += QStringLiteral("dword:%1").arg(v.number, 8, 16, QLatin1Char('0'));
                break;
            case TRegValue::Other: out += v.text; break;
            }
            out += QStringLiteral("\r\n");
        }
    }
    return out;
}

bool TRegistryFile::Save()
{
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    removeStrayTemporaries(info);
    // The link test also catches a dangling link, for which exists() is false; rename moves the
    // link itself, not its target.
    if (m_damaged && (info.exists() || info.isSymLink())) {
        // Renamed, not copied: an unreadable file (or a FIFO, or a link to
        // a device) moves as it is. Refused, the save fails visibly.
        if (std::rename(QFile::encodeName(m_path).constData(),
                        QFile::encodeName(BackupPath()).constData()) != 0)
            return false;
    }
    // Cleared so that a second Save does not move the freshly written file over the backup.
    m_damaged = false;
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = Serialize().toUtf8();
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    // The new content takes the file's name only here; a write that failed earlier never does.
    return f.commit();
}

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
