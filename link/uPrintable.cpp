/*
 * Makes device text harmless to a line-based reader by replacing control characters with backslash
 * escapes. One test decides both whether a text needs work at all and which characters are
 * rewritten, so the untouched prefix can be copied in one piece.
 */
#include "link/uPrintable.h"

namespace {

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// In the Shown form a backslash passes unchanged, so a literal \x1b in the text looks the same as
// an escaped ESC.
bool needsEscape(char16_t c, TPrintable form)
{
    return isControl(c) || (form == TPrintable::Reversible && c == u'\\');
}

} // namespace

QString PrintableText(const QString& text, TPrintable form)
{
    // Most lines hold nothing to escape: they go out as they are.
    const auto first = std::find_if(text.cbegin(), text.cend(),
                                    [form](QChar c) { return needsEscape(c.unicode(), form); });
    if (first == text.cend())
        return text;
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 16);
    out.append(QStringView(text.cbegin(), first));
    for (auto it = first; it != text.cend(); ++it) {
        const char16_t c = it->unicode();
        if (!needsEscape(c, form)) {
            out += *it;
            continue;
        }
        if (form == TPrintable::Reversible) {
            // Each continue moves on to the next character; only the default reaches the hex form
            // below. Shown skips this switch, so CR becomes \x0d there.
            switch (c) {
            case u'\\': out += QLatin1String("\\\\"); continue;
            case u'\r': out += QLatin1String("\\r"); continue;
            case u'\n': out += QLatin1String("\\n"); continue;
            case u'\t': out += QLatin1String("\\t"); continue;
            default: break;
            }
        }
        out += QLatin1String("\\x");
        // Two digits suffice: the characters that get here are below 0xA0, so 0x98 gives \x98.
        out += QLatin1Char(hex[c >> 4]);
        out += QLatin1Char(hex[c & 15]);
    }
    return out;
}
