#pragma once
#ifdef RFLINK_LINK_LIBRARY
#error "a gui header in the device link: it belongs to rflink_gui"
#endif
// The signal-level picture of one subscriber: a six-line bar coloured by
// reception quality with the level in dB beside it, or a white field with a
// short text when the subscriber cannot be heard. The routines paint over a
// copy of the template picture and keep no state.
//
// Text needs a QGuiApplication (fonts).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

// Colour rows of BarColors.
enum { BarRed = 0, BarYellow = 1, BarGreen = 2 };
// Pen colour of line i (0 at the top) of a bar in each colour row.
extern const QRgb BarColors[3][6];

// The 70 × 19 template picture (Image2), in QImage::Format_ARGB32. Its
// magenta (255, 0, 255) border carries alpha 0, so drawing the picture into
// a table cell leaves the border unpainted without any mask; every other
// pixel is opaque. At a device pixel ratio above 1 it holds that many
// pixels per point of the 70 × 19 grid (sharp on a scaled screen), and the
// routines below draw on it in the same grid.
QImage MakeSignalTemplate(qreal devicePixelRatio = 1.0);

// The text font: Tahoma 8 pt, DejaVu Sans Condensed where Tahoma is missing. The size
// is set in pixels, 11 px = 8 pt at 96 dpi (rounded like the Windows font
// mapper), because a QImage's own resolution (72 dpi by default) would
// otherwise decide it.
QFont LevelTextFont();

// Paints the bar for a level in dB (as the device reported it) and the
// number at the right end of the white field. The canvas must hold the
// template unchanged. The text is drawn in textColor; an invalid colour
// stands for the application palette's window text, the colour a fresh
// canvas starts with.
void DrawSignalBar(QImage& canvas, int level, const QColor& textColor = QColor());

// Paints the no-link field, (5, 4)–(64, 15) filled white, with the text
// centred in it.
void DrawNoLink(QImage& canvas, const QString& text, const QColor& textColor = QColor());

// Six one-pixel lines in the colours of colorRow, from (x, y + i) up to but
// not including (x + length - 1, y + i): length - 1 pixels each. A colour
// row outside 0..2 draws nothing.
void DrawBarLines(QImage& canvas, int x, int y, int colorRow, int length);

// The level in decimal, right-aligned to the exclusive right edge of area
// (x() + width()) and centred vertically in it, clipped to the area after
// its left edge has moved to fit the text. The area's own left is not used.
void DrawLevelText(QImage& canvas, const QRect& area, int level,
                   const QColor& textColor = QColor());
