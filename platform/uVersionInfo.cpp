/*
 * Lays out the program's own version block at compile time and, at run time, digs the FileVersion
 * text out of an executable's block. ReadVersionBlock fetches the raw bytes, through the system
 * version API on Windows and from a named ELF section elsewhere. QueryVersionValue then walks the
 * nested nodes down a path, and FileVersionOfBlock uses it twice: for the translation, then for
 * the text in the table that translation names. ProgramVersion runs this chain on the running
 * executable's file, not on kProgramBlock in memory. A failed step yields an empty result, without
 * telling which step it was.
 */
#include "platform/uVersionInfo.h"

#include "uVersionDefs.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QtEndian>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Keep in step with platform/RFLinkSetup.rc; a test compiles that script and
// compares the two blocks byte for byte.
constexpr verinfo::StringValue kProgramStrings[] = {
    {u"CompanyName", u"Zarit"},
    {u"FileDescription", u"Настройка Зарит-540-03"},
    {u"FileVersion", u"" RFLINK_VERSION_TEXT},
    {u"InternalName", u"RFLinkSetup"},
    {u"OriginalFilename", u"RFLinkSetup.exe"},
    {u"ProductName", u"Настройка Зарит-540-03"},
    {u"ProductVersion", u"" RFLINK_VERSION_TEXT},
};
// Must agree with the table key in kProgramContent: 1251 is 0x04E3, so the pair spells "041904E3".
// FileVersionOfBlock builds the key from these words and finds no text if the two differ.
constexpr std::uint16_t kProgramTranslation[] = {0x0419, 1251};

constexpr verinfo::BlockContent kProgramContent = {
    {RFLINK_VERSION_MAJOR, RFLINK_VERSION_MINOR, RFLINK_VERSION_PATCH, RFLINK_VERSION_TWEAK},
    {RFLINK_VERSION_MAJOR, RFLINK_VERSION_MINOR, RFLINK_VERSION_PATCH, RFLINK_VERSION_TWEAK},
    u"041904E3",
    kProgramStrings,
    sizeof kProgramStrings / sizeof kProgramStrings[0],
    kProgramTranslation,
    2,
};

// First of two passes: the block is written to a counting sink for its length, which then sizes
// the array that the second pass fills.
constexpr std::size_t kProgramBlockSize = verinfo::VersionBlockSize(kProgramContent);

struct ProgramBlock {
    std::uint8_t bytes[kProgramBlockSize];
};

// Copies the sink's bytes into a struct because a function cannot return a bare array.
constexpr ProgramBlock buildProgramBlock()
{
    verinfo::FixedSink<kProgramBlockSize> sink;
    verinfo::WriteVersionBlock(sink, kProgramContent);
    ProgramBlock b{};
    for (std::size_t i = 0; i < kProgramBlockSize; ++i)
        b.bytes[i] = sink.bytes[i];
    return b;
}

// Elsewhere than on Windows (where the resource script carries the block)
// the program carries it in its own section, read back from the file by
// ReadVersionBlock; "used" keeps it when no code refers to it.
#ifdef _WIN32
alignas(4) constexpr ProgramBlock kProgramBlock = buildProgramBlock();
#else
[[gnu::section(RFLINK_VERSION_SECTION), gnu::used,
  gnu::aligned(4)]] constexpr ProgramBlock kProgramBlock = buildProgramBlock();
#endif

// ------------------------------------------------------------- ELF files

struct ElfReader {
    QFile& file;
    // Upper bound for each read, taken once when the file is opened.
    qint64 fileSize;
    // Set from the ident bytes before the first call of field(), which depends on it.
    bool big = false;

    bool read(qint64 at, qint64 count, QByteArray& out)
    {
        // Subtracting from fileSize avoids the overflow that at + count could have. A 64-bit
        // offset too large for qint64 turns negative in the caller's cast and is refused here too.
        if (at < 0 || count < 0 || at > fileSize || count > fileSize - at)
            return false;
        if (!file.seek(at))
            return false;
        out = file.read(count);
        // A short read counts as failure, so on success callers can index the full count.
        return out.size() == count;
    }
    // Does no bounds check: b must hold at + width bytes. Widths other than 2 and 4 are read as
    // eight bytes.
    quint64 field(const QByteArray& b, int at, int width) const
    {
        const uchar* p = reinterpret_cast<const uchar*>(b.constData()) + at;
        switch (width) {
        case 2: return big ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
        case 4: return big ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
        default: return big ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
        }
    }
};

// The contents of the named section, or empty. Every offset and size comes
// from the file and is checked against it before use.
QByteArray readElfSection(const QString& path, const char* wanted)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    ElfReader r{f, f.size()};
    QByteArray ident;
    if (!r.read(0, 16, ident) || !ident.startsWith("\x7f"
                                                   "ELF"))
        return {};
    // Byte 4 of the ident gives the class, 1 for 32-bit and 2 for 64-bit; byte 5 gives the byte
    // order, 1 for little-endian and 2 for big-endian.
    const bool is64 = ident[4] == 2;
    if (!is64 && ident[4] != 1)
        return {};
    if (ident[5] != 1 && ident[5] != 2)
        return {};
    r.big = ident[5] == 2;

    QByteArray eh;
    if (!r.read(0, is64 ? 64 : 52, eh))
        return {};
    const int W = is64 ? 8 : 4; // width of addresses and offsets
    const quint64 shoff = r.field(eh, is64 ? 0x28 : 0x20, W);
    const quint64 shentsize = r.field(eh, is64 ? 0x3A : 0x2E, 2);
    quint64 shnum = r.field(eh, is64 ? 0x3C : 0x30, 2);
    quint64 shstrndx = r.field(eh, is64 ? 0x3E : 0x32, 2);
    // Smallest header that holds the fields read below. A larger shentsize is accepted and used as
    // the stride through the table.
    const quint64 minEntry = is64 ? 64 : 40;
    if (shoff == 0 || shentsize < minEntry)
        return {};

    // Offsets of a section header's name, type, offset and size.
    const int oName = 0, oType = 4, oLink = is64 ? 40 : 24;
    const int oOffset = is64 ? 24 : 16, oSize = is64 ? 32 : 20;

    QByteArray first;
    if (!r.read(qint64(shoff), qint64(shentsize), first))
        return {};
    // Large section counts live in the first header.
    if (shnum == 0)
        shnum = r.field(first, oSize, W);
    // 0xFFFF is an escape value: the real index of the name table is then in the first header's
    // link field, four bytes wide in both classes.
    if (shstrndx == 0xFFFF)
        shstrndx = r.field(first, oLink, 4);
    // The cap on shnum bounds the table's allocation and keeps shnum * shentsize far from
    // overflowing 64 bits.
    if (shnum == 0 || shnum > 0x10000 || shstrndx >= shnum)
        return {};
    if (shoff > quint64(r.fileSize) || shnum * shentsize > quint64(r.fileSize) - shoff)
        return {};
    QByteArray table;
    if (!r.read(qint64(shoff), qint64(shnum * shentsize), table))
        return {};

    auto header = [&](quint64 i) {
        return table.mid(qsizetype(i * shentsize), qsizetype(shentsize));
    };
    constexpr quint32 kNoBits = 8;
    const QByteArray strHeader = header(shstrndx);
    // A section of this type occupies no bytes in the file, so its offset and size describe
    // nothing that can be read.
    if (r.field(strHeader, oType, 4) == kNoBits)
        return {};
    const quint64 strOff = r.field(strHeader, oOffset, W);
    const quint64 strSize = r.field(strHeader, oSize, W);
    // Limits the name table to 16 MiB before it is loaded into memory.
    if (strSize > (1u << 24))
        return {};
    QByteArray names;
    if (!r.read(qint64(strOff), qint64(strSize), names))
        return {};

    const QByteArray want(wanted);
    // Entry 0 is the reserved null header, so the search starts at 1.
    for (quint64 i = 1; i < shnum; ++i) {
        const QByteArray h = header(i);
        const quint64 nameAt = r.field(h, oName, 4);
        if (nameAt >= quint64(names.size()))
            continue;
        // The name must end inside the table; one without a NUL is skipped like a name that
        // differs.
        const int end = names.indexOf('\0', qsizetype(nameAt));
        if (end < 0 || names.mid(qsizetype(nameAt), end - qsizetype(nameAt)) != want)
            continue;
        // The first section with the wanted name decides: if it is unusable, the result is empty
        // and no later one is tried.
        if (r.field(h, oType, 4) == kNoBits)
            return {};
        const quint64 off = r.field(h, oOffset, W);
        const quint64 size = r.field(h, oSize, W);
        // A block's length is a 16-bit field: anything longer is not ours.
        if (size == 0 || size > 0xFFFF)
            return {};
        QByteArray out;
        if (!r.read(qint64(off), qint64(size), out))
            return {};
        return out;
    }
    return {};
}

// ------------------------------------------------------------- the block

quint16 u16(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + at);
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
constexpr qsizetype align4(qsizetype v) { return (v + 3) & ~qsizetype(3); }

// One parsed node. Its positions are offsets from the start of the whole block, not of the node.
// childrenAt can lie past end, which means there are no children.
struct Node {
    qsizetype start = 0;
    qsizetype end = 0;
    QString key;
    qsizetype valueAt = 0;
    qsizetype valueBytes = 0;
    qsizetype childrenAt = 0;
};

// Parses the node at the given offset, which must end by limit, the end of its parent. On failure
// n may be partly filled and must not be used.
bool readNode(const QByteArray& b, qsizetype at, qsizetype limit, Node& n)
{
    if (at < 0 || at + 6 > limit)
        return false;
    const quint16 length = u16(b, at);
    // The minimum of 6, the three header words, also guarantees that a loop over siblings moves
    // forward.
    if (length < 6 || at + length > limit)
        return false;
    n.start = at;
    n.end = at + length;
    const quint16 valueLength = u16(b, at + 2);
    const quint16 type = u16(b, at + 4);
    n.key.clear();
    qsizetype p = at + 6;
    for (;;) {
        // Keeps the key scan inside the node, so a key without its NUL is rejected.
        if (p + 2 > n.end)
            return false;
        const quint16 ch = u16(b, p);
        p += 2;
        if (!ch)
            break;
        n.key.append(QChar(ch));
    }
    n.valueAt = align4(p);
    // Text lengths count characters; some tools wrote bytes instead, which
    // the clamp below and the cut at the NUL absorb.
    qsizetype bytes = type == 1 ? qsizetype(valueLength) * 2 : qsizetype(valueLength);
    // A node's length leaves out trailing padding, so with no value the aligned position can
    // overshoot: a key ending at 30, the node's end, aligns to 32 and is pulled back to 30.
    if (n.valueAt > n.end)
        n.valueAt = n.end;
    if (n.valueAt + bytes > n.end) {
        // Only text may be trimmed. "1.5" with its NUL takes 8 bytes; a length wrongly stored as 8
        // asks for 16 and is cut at the node's end. A binary value that overruns makes the node
        // malformed.
        if (type != 1)
            return false;
        bytes = n.end - n.valueAt;
    }
    n.valueBytes = bytes;
    n.childrenAt = align4(n.valueAt + bytes);
    return true;
}

} // namespace

QByteArray ProgramVersionBlock()
{
    return QByteArray(reinterpret_cast<const char*>(kProgramBlock.bytes), int(kProgramBlockSize));
}

QByteArray ReadVersionBlock(const QString& path)
{
#ifdef _WIN32
    const std::wstring p = path.toStdWString();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(p.c_str(), &handle);
    if (size == 0)
        return {};
    QByteArray buf(qsizetype(size), '\0');
    if (!GetFileVersionInfoW(p.c_str(), 0, size, buf.data()))
        return {};
    return buf;
#else
    return readElfSection(path, kVersionSectionName);
#endif
}

std::optional<QByteArray> QueryVersionValue(const QByteArray& block, QStringView subBlock)
{
    Node node;
    if (!readNode(block, 0, block.size(), node) || node.key != u"VS_VERSION_INFO")
        return std::nullopt;
    // Empty parts are skipped, so "\" gives no parts and the root's own value is returned.
    const QList<QStringView> parts = subBlock.split(u'\\', Qt::SkipEmptyParts);
    for (QStringView part : parts) {
        bool found = false;
        Node child;
        // Siblings start on 4-byte boundaries, while a node's end excludes its padding, hence the
        // rounding before each step.
        for (qsizetype at = node.childrenAt; at < node.end; at = align4(child.end)) {
            // A malformed sibling ends the whole query, since without its length the next node
            // cannot be located.
            if (!readNode(block, at, node.end, child))
                return std::nullopt;
            if (part.compare(child.key, Qt::CaseInsensitive) == 0) {
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
        node = child;
    }
    return block.mid(node.valueAt, node.valueBytes);
}

QString VersionText(const QByteArray& value)
{
    QString out;
    // Stops before an odd last byte, which cannot form a UTF-16 unit.
    for (qsizetype i = 0; i + 1 < value.size(); i += 2) {
        const quint16 ch = u16(value, i);
        if (!ch)
            break;
        out.append(QChar(ch));
    }
    return out;
}

QString FileVersionOfBlock(const QByteArray& block)
{
    if (block.isEmpty())
        return {};
    // The first translation names the string table: language and code page
    // as eight upper-case hex digits.
    const std::optional<QByteArray> translation =
        QueryVersionValue(block, u"\\VarFileInfo\\Translation");
    // Four bytes make one pair of language and code page; further pairs are ignored.
    if (!translation || translation->size() < 4)
        return {};
    // Bytes 19 04 E3 04 read as 0x0419 and 0x04E3 and give "041904E3". The zero padding matters,
    // as the key has four digits for each word.
    const QString key = QStringLiteral("%1%2")
                            .arg(u16(*translation, 0), 4, 16, QLatin1Char('0'))
                            .arg(u16(*translation, 2), 4, 16, QLatin1Char('0'))
                            .toUpper();
    const std::optional<QByteArray> value = QueryVersionValue(
        block, QStringLiteral("\\StringFileInfo\\") + key + QStringLiteral("\\FileVersion"));
    return value ? VersionText(*value) : QString();
}

QString ReadFileVersion(const QString& path) { return FileVersionOfBlock(ReadVersionBlock(path)); }

QString ShortenVersion(const QString& version)
{
    // Only a whole "0" component goes: cutting two characters whenever the
    // text ends in "0" would turn "1.5.3.10" into "1.5.3.".
    QString v = version;
    for (int i = 0; i < 2; ++i) {
        if (v.endsWith(QLatin1String(".0")))
            v.chop(2);
    }
    return v;
}

QString ProgramVersion()
{
    return ShortenVersion(ReadFileVersion(QCoreApplication::applicationFilePath()));
}
