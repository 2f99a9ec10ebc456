#pragma once
// The executable's version block in the VS_VERSIONINFO layout: a writer that
// runs at compile time (the block our program carries) or at run time
// (fixtures), the search for the block in an executable file, and look-ups
// of its values by path the way the Windows version API answers them.
//
// On Windows the block is the version resource compiled from
// platform/RFLinkSetup.rc; elsewhere the program carries the same block in
// the ELF section kVersionSectionName.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <optional>

#define RFLINK_VERSION_SECTION ".rflink.version"
inline constexpr const char kVersionSectionName[] = RFLINK_VERSION_SECTION;

// The raw block of an executable file, or empty (no block, unreadable file,
// not an executable this platform knows).
QByteArray ReadVersionBlock(const QString& path);

// The value at a path such as "\VarFileInfo\Translation" or
// "\StringFileInfo\041904E3\FileVersion" (keys compare without regard to
// case); "\" is the fixed file information. Nothing when the path is absent
// or the block is malformed on the way to it.
std::optional<QByteArray> QueryVersionValue(const QByteArray& block, QStringView subBlock);

// A text value as stored: UTF-16LE, up to its first NUL.
QString VersionText(const QByteArray& value);

// FileVersion under the block's first translation, or empty.
QString FileVersionOfBlock(const QByteArray& block);

// The block compiled into this program.
QByteArray ProgramVersionBlock();

// FileVersion of an executable's version block under its first translation,
// or empty.
QString ReadFileVersion(const QString& path);
// Drops a trailing ".0" component, at most twice: "1.5.3.0" -> "1.5.3",
// "2.0.0.0" -> "2.0"; "1.5.3.10" stays whole.
QString ShortenVersion(const QString& version);
// The running program's version as the About box shows it; needs only the
// application object of QtCore, so the command lines print it too.
QString ProgramVersion();

namespace verinfo {

struct StringValue {
    const char16_t* key;
    const char16_t* value;
};

// What a block holds; one string table, as our resource script has.
struct BlockContent {
    std::uint16_t fileVersion[4];
    std::uint16_t productVersion[4];
    const char16_t* tableKey; // "041904E3": language and code page in hex
    const StringValue* strings;
    std::size_t stringCount;
    const std::uint16_t* translations; // language, code page, language, ...
    std::size_t translationWords;      // 0: no VarFileInfo at all
};

// Counts the bytes only (the first pass of a compile-time block).
struct CountingSink {
    std::size_t n = 0;
    constexpr void put(std::uint8_t) { ++n; }
    constexpr void set(std::size_t, std::uint8_t) {}
    constexpr std::size_t size() const { return n; }
};

template <std::size_t N> struct FixedSink {
    std::uint8_t bytes[N] = {};
    std::size_t n = 0;
    constexpr void put(std::uint8_t b)
    {
        if (n < N)
            bytes[n] = b;
        ++n;
    }
    constexpr void set(std::size_t at, std::uint8_t b)
    {
        if (at < N)
            bytes[at] = b;
    }
    constexpr std::size_t size() const { return n; }
};

struct ByteArraySink {
    QByteArray& out;
    void put(std::uint8_t b) { out.append(char(b)); }
    void set(std::size_t at, std::uint8_t b) { out[qsizetype(at)] = char(b); }
    std::size_t size() const { return std::size_t(out.size()); }
};

constexpr std::size_t TextLength(const char16_t* s)
{
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Nodes as the resource compiler lays them out: wLength, wValueLength,
// wType, the key with its NUL, padding to 4, the value, then the children,
// each starting on a 4-byte boundary. A node's length ends with its last
// byte; the padding after it belongs to the parent.
template <class Sink> class BlockWriter {
public:
    constexpr explicit BlockWriter(Sink& sink) : m_sink(sink) {}

    // Opens a node of type 0 (binary value) or 1 (text value).
    constexpr std::size_t open(const char16_t* key, std::uint16_t type)
    {
        align();
        const std::size_t at = m_sink.size();
        put16(0);
        put16(0);
        put16(type);
        putText(key);
        align();
        return at;
    }
    // wValueLength counts characters with the NUL for text.
    constexpr void textValue(std::size_t node, const char16_t* text)
    {
        const std::size_t chars = TextLength(text) + 1;
        patch16(node + 2, std::uint16_t(chars));
        putText(text);
    }
    // ...and bytes for binary values.
    constexpr void wordValue(std::size_t node, const std::uint16_t* words, std::size_t count)
    {
        patch16(node + 2, std::uint16_t(count * 2));
        for (std::size_t i = 0; i < count; ++i)
            put16(words[i]);
    }
    constexpr void dwordValue(std::size_t node, const std::uint32_t* dwords, std::size_t count)
    {
        patch16(node + 2, std::uint16_t(count * 4));
        for (std::size_t i = 0; i < count; ++i) {
            put16(std::uint16_t(dwords[i] & 0xFFFF));
            put16(std::uint16_t(dwords[i] >> 16));
        }
    }
    constexpr void close(std::size_t node) { patch16(node, std::uint16_t(m_sink.size() - node)); }

private:
    constexpr void put16(std::uint16_t v)
    {
        m_sink.put(std::uint8_t(v & 0xFF));
        m_sink.put(std::uint8_t(v >> 8));
    }
    constexpr void patch16(std::size_t at, std::uint16_t v)
    {
        m_sink.set(at, std::uint8_t(v & 0xFF));
        m_sink.set(at + 1, std::uint8_t(v >> 8));
    }
    constexpr void putText(const char16_t* s)
    {
        for (std::size_t i = 0; s[i]; ++i)
            put16(std::uint16_t(s[i]));
        put16(0);
    }
    constexpr void align()
    {
        while (m_sink.size() % 4)
            m_sink.put(0);
    }
    Sink& m_sink;
};

template <class Sink> constexpr void WriteVersionBlock(Sink& sink, const BlockContent& c)
{
    BlockWriter<Sink> w(sink);
    const std::size_t root = w.open(u"VS_VERSION_INFO", 0);
    const std::uint32_t fixed[13] = {
        0xFEEF04BDu, // signature
        0x00010000u, // structure version
        (std::uint32_t(c.fileVersion[0]) << 16) | c.fileVersion[1],
        (std::uint32_t(c.fileVersion[2]) << 16) | c.fileVersion[3],
        (std::uint32_t(c.productVersion[0]) << 16) | c.productVersion[1],
        (std::uint32_t(c.productVersion[2]) << 16) | c.productVersion[3],
        0x3Fu,       // flags mask
        0u,          // flags
        0x00040004u, // 32-bit Windows NT
        1u,          // application
        0u,
        0u,
        0u, // subtype, date
    };
    w.dwordValue(root, fixed, 13);

    const std::size_t sfi = w.open(u"StringFileInfo", 1);
    const std::size_t table = w.open(c.tableKey, 1);
    for (std::size_t i = 0; i < c.stringCount; ++i) {
        const std::size_t s = w.open(c.strings[i].key, 1);
        w.textValue(s, c.strings[i].value);
        w.close(s);
    }
    w.close(table);
    w.close(sfi);

    if (c.translationWords) {
        const std::size_t vfi = w.open(u"VarFileInfo", 1);
        const std::size_t var = w.open(u"Translation", 0);
        w.wordValue(var, c.translations, c.translationWords);
        w.close(var);
        w.close(vfi);
    }
    w.close(root);
}

constexpr std::size_t VersionBlockSize(const BlockContent& c)
{
    CountingSink s;
    WriteVersionBlock(s, c);
    return s.size();
}

// A block built at run time (fixtures, tools).
inline QByteArray BuildVersionBlock(const BlockContent& c)
{
    QByteArray out;
    ByteArraySink s{out};
    WriteVersionBlock(s, c);
    return out;
}

} // namespace verinfo
