// The signal-bar picture, checked pixel by pixel against the template.

#include "signal/uDrawRSSI.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtTest>
#include <climits>

namespace {

// Draws the signal picture with the functions under test and compares it with expected pixels,
// some listed by hand and some built up on a fresh template. The template is checked first, since
// the later tests take it as their blank and look at what a bar, a number or a no-link text
// changed on it. Text has no fixed pixels, so its ink is found as the area that differs from a
// picture without it, and then checked for place and tint. The last tests cover the transparent
// border and a device pixel ratio of 2.
const QRgb kMagenta = qRgba(255, 0, 255, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kDark = qRgb(104, 104, 104);
const QRgb kLight = qRgb(239, 239, 239);
const QRgb kTick = qRgb(190, 190, 190);

// The line colours, red, yellow, green, written out again so that a slip in
// the unit's own table shows.
const QRgb kLineColors[3][6] = {
    {qRgb(255, 109, 116), qRgb(255, 158, 165), qRgb(255, 109, 116), qRgb(255, 63, 71),
     qRgb(255, 17, 29), qRgb(255, 37, 55)},
    {qRgb(243, 241, 121), qRgb(247, 244, 166), qRgb(243, 241, 121), qRgb(228, 227, 90),
     qRgb(213, 216, 56), qRgb(220, 213, 72)},
    {qRgb(164, 212, 152), qRgb(195, 227, 186), qRgb(164, 212, 152), qRgb(141, 188, 130),
     qRgb(118, 166, 106), qRgb(131, 174, 118)},
};

// Bounding box of the pixels that differ between two pictures.
QRect changedArea(const QImage& a, const QImage& b)
{
    // A null rectangle united with a pixel's rectangle gives just that pixel, so the box grows
    // from nothing. Equal pictures leave it null, which callers compare with QRect() or test with
    // isEmpty(). The loops run over a's size, so b must be at least as large.
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Colours are compared as text so that a failed check prints the channels and the alpha instead of
// one packed number.
QString pixelText(QRgb p)
{
    return QString::asprintf("(%d, %d, %d, a %d)", qRed(p), qGreen(p), qBlue(p), qAlpha(p));
}

// Both helpers measure with LevelTextFont(), so the expected positions follow whatever font the
// machine supplies instead of fixed widths.
int textHeight() { return QFontMetrics(LevelTextFont()).height(); }
int textWidth(const QString& text) { return QFontMetrics(LevelTextFont()).horizontalAdvance(text); }

} // namespace

class TestDrawRSSI : public QObject {
    Q_OBJECT
private slots:
    void templatePixels_data();
    void templatePixels();
    void templateColourCounts();

    void bar_data();
    void bar();
    void levelText_data();
    void levelText();
    void noLink_data();
    void noLink();
    void noLinkTextSitsHigherThanLevelText();
    void borderIsNotPainted();
    void numberClearsTheFrame_data();
    void numberClearsTheFrame();
    void sharpAtScale2_data();
    void sharpAtScale2();
};

void TestDrawRSSI::templatePixels_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QRgb>("color");

    QTest::newRow("border top-left") << 0 << 0 << kMagenta;
    QTest::newRow("border row 3") << 30 << 3 << kMagenta;
    QTest::newRow("border column 3") << 3 << 10 << kMagenta;
    QTest::newRow("border column 66") << 66 << 10 << kMagenta;
    QTest::newRow("border row 16") << 30 << 16 << kMagenta;
    QTest::newRow("border bottom-right") << 69 << 18 << kMagenta;
    QTest::newRow("field top-left") << 4 << 4 << kWhite;
    QTest::newRow("field bottom-right") << 65 << 15 << kWhite;
    QTest::newRow("field left of the well") << 4 << 10 << kWhite;
    QTest::newRow("field right of the well") << 49 << 10 << kWhite;
    QTest::newRow("outer ring corner top-left") << 5 << 5 << kLight;
    QTest::newRow("outer ring corner top-right") << 48 << 5 << kLight;
    QTest::newRow("outer ring corner bottom-left") << 5 << 14 << kLight;
    QTest::newRow("outer ring corner bottom-right") << 48 << 14 << kLight;
    QTest::newRow("outer ring top") << 6 << 5 << kDark;
    QTest::newRow("outer ring left") << 5 << 6 << kDark;
    QTest::newRow("outer ring right") << 48 << 13 << kDark;
    QTest::newRow("outer ring bottom") << 47 << 14 << kDark;
    QTest::newRow("inner ring top-left") << 6 << 6 << kLight;
    QTest::newRow("inner ring bottom-right") << 47 << 13 << kLight;
    QTest::newRow("interior top-left") << 7 << 7 << kWhite;
    QTest::newRow("interior bottom-right") << 46 << 12 << kWhite;
    // A tick stands at x = level + 46, the same column where the bar for that level ends: -39
    // gives 7, -26 gives 20, -13 gives 33 and 0 gives 46. Each has a mark in row 4 and another in
    // row 15.
    QTest::newRow("tick -39 top") << 7 << 4 << kTick;
    QTest::newRow("tick -26 bottom") << 20 << 15 << kTick;
    QTest::newRow("tick -13 top") << 33 << 4 << kTick;
    QTest::newRow("tick 0 bottom") << 46 << 15 << kTick;
    QTest::newRow("beside a tick") << 8 << 4 << kWhite;
    QTest::newRow("tick column inside the field") << 20 << 10 << kWhite;
}

void TestDrawRSSI::templatePixels()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QRgb, color);
    const QImage image = MakeSignalTemplate();
    QCOMPARE(pixelText(image.pixel(x, y)), pixelText(color));
}

void TestDrawRSSI::templateColourCounts()
{
    const QImage image = MakeSignalTemplate();
    QCOMPARE(image.size(), QSize(70, 19));
    QCOMPARE(image.format(), QImage::Format_ARGB32);

    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // The counts below add up to the whole picture, 586 + 8 + 100 + 100 + 536 = 1330 = 70 × 19, so
    // a stray pixel that the sampled points miss still shows.
    QCOMPARE(counts.size(), 5);
    // The border is everything outside the field, which spans x 4 to 65 and y 4 to 15: 1330 - 744
    // = 586.
    QCOMPARE(counts.value(kMagenta), 70 * 19 - 62 * 12);
    QCOMPARE(counts.value(kTick), 8);
    // The outer ring is 44 × 10. Its sides add up to 104 pixels, less the 4 corners, which are
    // light: 100.
    QCOMPARE(counts.value(kDark), 2 * 44 + 2 * 8 - 4);
    // The 4 corners of the outer ring plus the whole inner ring of 42 × 8, which has 96 pixels.
    QCOMPARE(counts.value(kLight), 4 + 2 * 42 + 2 * 6);
    // The field without the 44 × 10 well and the 8 tick pixels, plus the 40 × 6 interior of the
    // well: 744 - 440 - 8 + 240 = 536.
    QCOMPARE(counts.value(kWhite), 62 * 12 - 44 * 10 - 8 + 40 * 6);
}

void TestDrawRSSI::bar_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("colorRow");
    QTest::addColumn<int>("lastX"); // last lit column of every line

    // The last lit column is the level, held to -39..0, plus 46. The colour row indexes
    // kLineColors: 2 is green from -12 up, 1 is yellow from -25 to -13, and 0 is red from -26
    // down.
    QTest::newRow("-12 green") << -12 << 2 << 34;
    QTest::newRow("-13 yellow") << -13 << 1 << 33;
    QTest::newRow("-25 yellow") << -25 << 1 << 21;
    QTest::newRow("-26 red, ends on the tick") << -26 << 0 << 20;
    QTest::newRow("0 fills the well") << 0 << 2 << 46;
    QTest::newRow("+5 as 0") << 5 << 2 << 46;
    QTest::newRow("-39 one pixel") << -39 << 0 << 7;
    QTest::newRow("-60 as -39") << -60 << 0 << 7;
    // Numbers this wide run over the bar; the bar is still drawn first.
    QTest::newRow("int min") << INT_MIN << 0 << 7;
    QTest::newRow("int max") << INT_MAX << 2 << 46;
}

void TestDrawRSSI::bar()
{
    QFETCH(int, level);
    QFETCH(int, colorRow);
    QFETCH(int, lastX);

    QImage canvas = MakeSignalTemplate();
    DrawSignalBar(canvas, level);

    // The bar on the template, then the unclamped number: nothing else.
    QImage expected = MakeSignalTemplate();
    // Six lines of one colour each, from x = 7 to lastX; level 0 fills all 40 columns up to 46.
    for (int i = 0; i < 6; ++i)
        for (int x = 7; x <= lastX; ++x)
            expected.setPixel(x, 7 + i, kLineColors[colorRow][i]);
    DrawLevelText(expected, QRect(0, 0, 66, 19), level);

    // Where the pictures differ, if anywhere.
    QCOMPARE(changedArea(canvas, expected), QRect());
}

void TestDrawRSSI::levelText_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");

    QTest::newRow("-12") << -12 << "-12";
    QTest::newRow("5 without sign") << 5 << "5";
    QTest::newRow("-60 unclamped") << -60 << "-60";
}

void TestDrawRSSI::levelText()
{
    QFETCH(int, level);
    QFETCH(QString, text);

    const QImage blank = MakeSignalTemplate();
    // An invalid QColor selects the default text colour; the second pass proves that a given
    // colour is really used.
    for (const QColor& color : {QColor(), QColor(Qt::red)}) {
        QImage canvas = blank;
        DrawLevelText(canvas, QRect(0, 0, 66, 19), level, color);
        const QRect ink = changedArea(canvas, blank);
        QVERIFY(!ink.isEmpty());
        // Right-aligned to x = 65, within the text's own cell.
        QVERIFY2(ink.right() <= 65 && ink.right() >= 63, qPrintable(QString::number(ink.right())));
        // The text cell ends just before x = 66, so a string of width w starts at 66 - w and its
        // ink may not begin further left.
        QVERIFY(ink.left() >= 66 - textWidth(text));
        QVERIFY(ink.top() >= (19 - textHeight()) / 2);
        // The rows run from 0 to 18, so perfectly centred ink has top + bottom = 18. The sum
        // doubles the error: a difference of 3 is a shift of 1.5 pixels.
        QVERIFY2(qAbs(ink.top() + ink.bottom() - 18) <= 3, "not centred vertically");

        // The default is the palette's window text, black here.
        bool tinted = false;
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            for (int x = ink.left(); x <= ink.right(); ++x) {
                const QRgb p = canvas.pixel(x, y);
                if (p == blank.pixel(x, y))
                    continue;
                // Smoothing mixes the text colour with the background, so exact values are
                // unknown. Black ink on these grey or white pixels keeps the channels equal, while
                // red ink lowers green and blue together and leaves red higher.
                QCOMPARE(qGreen(p), qBlue(p));
                QVERIFY(color.isValid() ? qRed(p) >= qGreen(p) : qRed(p) == qGreen(p));
                // Faint edge pixels prove little, so at least one pixel has to be clearly red.
                tinted = tinted || qRed(p) > qGreen(p) + 100;
            }
        QCOMPARE(tinted, color.isValid());
    }
}

void TestDrawRSSI::noLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("no link") << QStringLiteral("нет связи");
    QTest::newRow("wider than the field") << QStringLiteral("связь с абонентом отсутствует");
    QTest::newRow("empty") << QString();
}

void TestDrawRSSI::noLink()
{
    QFETCH(QString, text);

    const QImage blank = MakeSignalTemplate();
    QImage canvas = blank;
    DrawNoLink(canvas, text);

    // The field cleared for the text is x 5 to 64 and y 4 to 15. The template's columns 4 and 65
    // lie outside it and must stay as they were.
    const QRect field(5, 4, 60, 12);
    QRect ink;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const QRgb p = canvas.pixel(x, y);
            if (!field.contains(x, y)) {
                QCOMPARE(pixelText(p), pixelText(blank.pixel(x, y)));
            } else if (p != kWhite) {
                // Inside the field anything not white counts as ink and must be grey, so a remnant
                // of the light or dark frame would also be counted as ink.
                QVERIFY2(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p), qPrintable(pixelText(p)));
                ink |= QRect(x, y, 1, 1);
            }
        }
    // An empty text still clears the field, so the well has to be gone and no ink may be left.
    QCOMPARE(ink.isEmpty(), text.isEmpty());
    // Text wider than the field is cut at its edges, so the middle of its ink tells nothing and
    // the check is skipped.
    if (!ink.isEmpty() && textWidth(text) <= field.width())
        QVERIFY2(qAbs(ink.left() + ink.right() - 2 * 35) <= 3, "not centred horizontally");
}

void TestDrawRSSI::noLinkTextSitsHigherThanLevelText()
{
    // Both texts start from the top of their cell: the level text at
    // (19 - h) / 2, the no-link text at 4 + (12 - h) / 2 - 2, divisions
    // truncating toward zero. A floor division would move the no-link text
    // up a further pixel for any cell taller than the field.
    const QString text = QStringLiteral("12");
    // With a height of 15 the level text starts at 2 and the no-link text at 4 + (-3) / 2 - 2 = 1,
    // as -3 / 2 truncates to -1; a floor would give 0.
    const int h = textHeight();
    const int levelTop = (19 - h) / 2;
    const int noLinkTop = 4 + (12 - h) / 2 - 2;

    QImage level = MakeSignalTemplate();
    DrawLevelText(level, QRect(0, 0, 66, 19), 12);
    QImage noLink = MakeSignalTemplate();
    DrawNoLink(noLink, text);
    // The no-link text is compared with a cleared field, not with the template; otherwise the
    // erased well frame would count as ink.
    QImage emptyField = MakeSignalTemplate();
    DrawNoLink(emptyField, QString());

    const QRect levelInk = changedArea(level, MakeSignalTemplate());
    const QRect noLinkInk = changedArea(noLink, emptyField);
    QCOMPARE(noLinkInk.top() - levelInk.top(), noLinkTop - levelTop);
    QCOMPARE(noLinkInk.height(), levelInk.height());
    // Both pictures show the same string, so the side bearings of the glyphs cancel out and only
    // the two starting points remain. For a width of 14 that is 5 + 23 - 52 = -24.
    QCOMPARE(noLinkInk.left() - levelInk.left(),
             5 + (60 - textWidth(text)) / 2 - (66 - textWidth(text)));
}

void TestDrawRSSI::borderIsNotPainted()
{
    QImage picture = MakeSignalTemplate();
    DrawSignalBar(picture, -20);

    QImage cell(70, 19, QImage::Format_RGB32);
    cell.fill(Qt::red);
    // The temporary painter ends with this statement, so the cell is finished before its pixels
    // are read. The border has alpha 0 and must let the red through, while the opaque field covers
    // it.
    QPainter(&cell).drawImage(0, 0, picture);

    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 70; ++x) {
            const bool border = x < 4 || x > 65 || y < 4 || y > 15;
            QCOMPARE(pixelText(cell.pixel(x, y)),
                     pixelText(border ? qRgb(255, 0, 0) : picture.pixel(x, y)));
        }
}

// The number ends at x = 65 and, with the designed font's widths, leaves the
// well's frame (x 5-48) and the gap beside it untouched: "-14" never reads
// as "14".
void TestDrawRSSI::numberClearsTheFrame_data()
{
    QTest::addColumn<int>("level");
    for (const int level : {-39, -26, -14, -13, -12, -7, -1, 0, -60})
        QTest::newRow(qPrintable(QString::number(level))) << level;
}

void TestDrawRSSI::numberClearsTheFrame()
{
    QFETCH(int, level);
    QImage withNumber = MakeSignalTemplate();
    DrawSignalBar(withNumber, level);
    QImage barOnly = MakeSignalTemplate();
    // Only the bar is clamped; the number keeps the given level, so -60 draws the bar of -39
    // beside the text -60.
    const int clamped = qBound(-39, level, 0);
    // The bar is rebuilt without its number so that the difference is the number alone. The length
    // passed is level + 41, one more than the columns lit: -20 gives 21 for x 7 to 26.
    DrawBarLines(barOnly, 7, 7,
                 level > -13   ? BarGreen
                 : level > -26 ? BarYellow
                               : BarRed,
                 clamped + 41);
    const QRect ink = changedArea(withNumber, barOnly);
    QVERIFY(!ink.isEmpty());
    // The frame ends at x = 48 and column 49 is the gap, so ink from 50 on touches neither.
    QVERIFY2(ink.left() >= 50, qPrintable(QStringLiteral("ink from x = %1").arg(ink.left())));
    QVERIFY(ink.right() <= 65);
}

// At a device pixel ratio of 2 every point of the picture is a 2 × 2 block
// of the colour it has at scale 1; only the text is drawn finer.
void TestDrawRSSI::sharpAtScale2_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("template") << "template";
    QTest::newRow("bar -20") << "bar";
    QTest::newRow("no link") << "no link";
}

void TestDrawRSSI::sharpAtScale2()
{
    QFETCH(QString, what);
    QImage one = MakeSignalTemplate();
    QImage two = MakeSignalTemplate(2.0);
    QCOMPARE(two.size(), QSize(140, 38));
    QCOMPARE(two.deviceIndependentSize().toSize(), QSize(70, 19));
    QRect text; // where the text may differ, in the 70 × 19 grid
    if (what == "bar") {
        DrawSignalBar(one, -20, Qt::black);
        DrawSignalBar(two, -20, Qt::black);
        QImage bare = MakeSignalTemplate();
        DrawBarLines(bare, 7, 7, BarYellow, 21);
        // Text at scale 2 is drawn finer and can reach slightly past the ink found at scale 1, so
        // the excluded area grows by one point on each side.
        text = changedArea(one, bare).adjusted(-1, -1, 1, 1);
    } else if (what == "no link") {
        DrawNoLink(one, QStringLiteral("нет связи"), Qt::black);
        DrawNoLink(two, QStringLiteral("нет связи"), Qt::black);
        text = QRect(5, 4, 60, 12);
    }
    // Point (x, y) maps to the pixels 2x and 2x + 1 across and 2y and 2y + 1 down, and the four
    // must have exactly its colour; a smoothed enlargement would fail along the frame and the
    // ticks.
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 70; ++x) {
            if (text.contains(x, y))
                continue;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    QCOMPARE(pixelText(two.pixel(2 * x + dx, 2 * y + dy)),
                             pixelText(one.pixel(x, y)));
        }
    // The template row has no text, so its rectangle stays null and this part is skipped.
    if (!text.isEmpty()) {
        // The text at scale 2 is ink in the same place, not a blur of it.
        const QRect inkTwo = changedArea(two, [&] {
            // The comparison picture carries the ratio of 2 as well, so painting on it uses the
            // same 70 × 19 coordinates as at scale 1.
            QImage bare = MakeSignalTemplate(2.0);
            if (what == "bar")
                DrawBarLines(bare, 7, 7, BarYellow, 21);
            else
                QPainter(&bare).fillRect(QRect(5, 4, 60, 12), Qt::white);
            return bare;
        }());
        QVERIFY(!inkTwo.isEmpty());
        // The ink was found in device pixels, so the text area is doubled before the two are
        // compared.
        QVERIFY(QRect(text.x() * 2, text.y() * 2, text.width() * 2, text.height() * 2)
                    .contains(inkTwo));
    }
}

// Fonts and text painting need a GUI application object, which this main creates.
QTEST_MAIN(TestDrawRSSI)
#include "tst_drawrssi.moc"
