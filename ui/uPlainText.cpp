/*
 * Makes text literal for places that read markup: a tooltip that keeps its whitespace, and escaped
 * HTML.
 */
#include "ui/uPlainText.h"

#include <QTextDocument>

QString PlainToolTip(const QString& text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QString HtmlText(const QString& text)
{
    QString clean = text;
    for (QChar& c : clean)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n'))
            c = QChar::ReplacementCharacter;
    return clean.toHtmlEscaped();
}

QString HtmlLines(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), '\n');
    // Breaks go in after escaping, which would turn the tags themselves into visible text.
    return HtmlText(t).replace(QLatin1Char('\n'), QLatin1String("<br/>"));
}
