#include "signal/uDrawRSSI.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

const QRgb BarColors[3][6] = {
    {qRgb(255, 109, 116), qRgb(255, 158, 165), qRgb(255, 109, 116), qRgb(255, 63, 71),
     qRgb(255, 17, 29), qRgb(255, 37, 55)},
    {qRgb(243, 241, 121), qRgb(247, 244, 166), qRgb(243, 241, 121), qRgb(228, 227, 90),
     qRgb(213, 216, 56), qRgb(220, 213, 72)},
    {qRgb(164, 212, 152), qRgb(195, 227, 186), qRgb(164, 212, 152), qRgb(141, 188, 130),
     qRgb(118, 166, 106), qRgb(131, 174, 118)},
};

namespace {

constexpr int kWidth = 70;
constexpr int kHeight = 19;
constexpr QRgb kBorder = qRgba(255, 0, 255, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kDarkGrey = qRgb(104, 104, 104);
constexpr QRgb kLightGrey = qRgb(239, 239, 239);
constexpr QRgb kTick = qRgb(190, 190, 190);

// The well's interior starts at (7, 7) and is 40 pixels wide: one pixel of
// bar per dB from −39 to 0.
constexpr int kBarX = 7;
constexpr int kBarY = 7;
constexpr int kTextRight = 66;

// Inclusive bounds, as the picture's layout is described; in the picture's
// own 70 × 19 grid, whatever its pixel density.
void fill(QPainter& p, int x0, int y0, int x1, int y1, QRgb color)
{
    p.fillRect(QRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1), QColor(color));
}

QColor resolveTextColor(const QColor& color)
{
    if (color.isValid())
        return color;
    return qGuiApp ? QGuiApplication::palette().color(QPalette::WindowText) : QColor(Qt::black);
}

} // namespace

QImage MakeSignalTemplate(qreal devicePixelRatio)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage image(qRound(kWidth * dpr), qRound(kHeight * dpr), QImage::Format_ARGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(kBorder);
    QPainter p(&image);
    fill(p, 4, 4, 65, 15, kWhite);
    fill(p, 5, 5, 48, 14, kDarkGrey);
    for (const int x : {5, 48})
        for (const int y : {5, 14})
            fill(p, x, y, x, y, kLightGrey);
    fill(p, 6, 6, 47, 13, kLightGrey);
    fill(p, 7, 7, 46, 12, kWhite);
    // At the ends of the bars for −39, −26, −13 and 0 dB.
    for (const int x : {7, 20, 33, 46}) {
        fill(p, x, 4, x, 4, kTick);
        fill(p, x, 15, x, 15, kTick);
    }
    return image;
}

QFont LevelTextFont()
{
    QFont font(QStringLiteral("Tahoma"));
    // DejaVu Sans Condensed has Tahoma's widths at this size (digits 6 px,
    // minus 4 px, 13 px high), so "-39" starts at x = 50 and clears the
    // well's frame at x = 48 as designed; plain DejaVu Sans would touch it.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    // Colour fringes would leak the canvas's format into the result.
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    return font;
}

void DrawBarLines(QImage& canvas, int x, int y, int colorRow, int length)
{
    if (colorRow < 0 || colorRow > 2 || length < 2)
        return;
    QPainter painter(&canvas);
    for (int i = 0; i < 6; ++i)
        painter.fillRect(QRect(x, y + i, length - 1, 1), QColor(BarColors[colorRow][i]));
}

void DrawLevelText(QImage& canvas, const QRect& area, int level, const QColor& textColor)
{
    const QString text = QString::number(level);
    const QFont font = LevelTextFont();
    const QFontMetrics metrics(font, &canvas);
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    const int left = right - metrics.horizontalAdvance(text);
    const int top = area.y() + (bottom - area.y() - metrics.height()) / 2;

    QPainter painter(&canvas);
    painter.setFont(font);
    painter.setPen(resolveTextColor(textColor));
    painter.setBrush(Qt::NoBrush);
    painter.setClipRect(QRect(left, top, right - left, bottom - top));
    painter.drawText(QPoint(left, top + metrics.ascent()), text);
}

void DrawSignalBar(QImage& canvas, int level, const QColor& textColor)
{
    const int clamped = level > 0 ? 0 : level < -39 ? -39 : level;
    const int colorRow = level > -13 ? BarGreen : level > -26 ? BarYellow : BarRed;
    DrawBarLines(canvas, kBarX, kBarY, colorRow, clamped + 41);
    DrawLevelText(canvas, QRect(0, 0, kTextRight, canvas.deviceIndependentSize().toSize().height()),
                  level, textColor);
}

void DrawNoLink(QImage& canvas, const QString& text, const QColor& textColor)
{
    const QRect field(5, 4, 60, 12);
    const QFont font = LevelTextFont();
    const QFontMetrics metrics(font, &canvas);
    // Integer division truncating toward zero: a text taller than the field
    // starts above it and loses the top of its cell to the clip.
    const int x = field.x() + (field.width() - metrics.horizontalAdvance(text)) / 2;
    const int y = field.y() + (field.height() - metrics.height()) / 2 - 2;

    QPainter painter(&canvas);
    painter.fillRect(field, Qt::white);
    painter.setFont(font);
    painter.setPen(resolveTextColor(textColor));
    painter.setBrush(Qt::NoBrush);
    painter.setClipRect(field);
    painter.drawText(QPoint(x, y + metrics.ascent()), text);
}
