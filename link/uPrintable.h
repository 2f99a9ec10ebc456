#pragma once
// Text from a device written where it must stay on its line and must not
// drive whoever reads it (a terminal, a pager): every control character, C0,
// DEL and C1 (U+0080-U+009F, which code page 1251 gives for the byte 0x98),
// as \xhh. The reversible form also doubles a backslash and writes CR, LF
// and tab as \r, \n and \t, so that the text can be read back exactly.

#include <QString>

enum class TPrintable { Shown, Reversible };

QString PrintableText(const QString& text, TPrintable form = TPrintable::Shown);
