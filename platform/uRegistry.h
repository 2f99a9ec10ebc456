#pragma once
// Per-user settings store with the registry's shape: keys holding named
// text (REG_SZ) and number (REG_DWORD) values. Elsewhere than Windows it is
// one REGEDIT4-format text file in the user's config folder, replaced
// atomically on every save.

#include <QList>
#include <QString>
#include <optional>

struct TRegValue {
    enum Kind { String, DWord, Other } kind = String;
    QString name;
    QString text;
    quint32 number = 0;
};

class TRegistryFile {
public:
    // The file used for HKEY_CURRENT_USER; a program run can point it elsewhere.
    static QString DefaultPath();
    static void SetPathOverride(const QString& path);
    static QString CurrentPath();

    explicit TRegistryFile(const QString& path = CurrentPath());

    // Reads the file; false when it exists but cannot be read: not a regular
    // file (a FIFO, a device, a directory), larger than MaxFileSize, or no
    // permission. A file that is not REGEDIT4, or a key with a line that does
    // not parse, is kept as broken: its key exists, but opening it fails.
    bool Load();
    // Writes the file atomically; false when any of it did not reach the
    // disk (full, refused), the file then left as it was. A file that Load
    // could not read or parse is first renamed to BackupPath() (or, with an
    // older one kept there, to BackupPath() + ".1", ".2", ...), so what it
    // held is never lost without a trace; temporaries left by an
    // interrupted save are removed.
    bool Save();

    static constexpr qint64 MaxFileSize = 1024 * 1024;
    QString BackupPath() const { return m_path + QStringLiteral(".bak"); }
    // The file on disk was unreadable or held something that did not parse.
    bool Damaged() const { return m_damaged; }

    bool KeyExists(const QString& key) const;
    bool KeyBroken(const QString& key) const;
    // Values of a key in file order; nullopt when the key is missing or broken.
    std::optional<QList<TRegValue>> Values(const QString& key) const;
    void SetValues(const QString& key, const QList<TRegValue>& values);

    // Text form of the file, and parsing of it (exposed for tests).
    QString Serialize() const;
    void Parse(const QString& text);

private:
    struct Key {
        QString name;
        bool broken = false;
        QList<TRegValue> values;
    };
    Key* find(const QString& key);
    const Key* find(const QString& key) const;

    QString m_path;
    QList<Key> m_keys;
#ifdef Q_OS_WIN
    // The keys as the registry held them at Load, to tell what a save would
    // write over.
    QList<Key> m_loaded;
#endif
    bool m_damaged = false;
};

// The program's key, handed to the port component for its settings; it
// appends "\ComPort". The wizard and the command line share it.
inline const QString kRegistryPath =
    QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Zarit\\RFLinkSetup");

// Whether HKEY_CURRENT_USER holds the key (full path as in the file). A file
// that exists but cannot be read may hold it: that counts as present, so
// that loading it fails visibly instead of starting on silent defaults.
bool RegistryKeyExists(const QString& key);
