#pragma once
// The terminal's view of the traffic log: a plain-text view over the log's
// document with two optional side columns painted for the lines in sight
// only, the time of each line on the left and the bytes of each received
// line in hex on the right. The log itself stays as it is (and is saved as
// it is); the columns cost nothing while the lines are out of sight.

#include <QPlainTextEdit>

class QTextBlock;

class TLogView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kHexBytesPerRow = 16;

    explicit TLogView(QWidget* parent = nullptr);

    bool showTimes() const { return m_times; }
    void setShowTimes(bool on);
    bool showHex() const { return m_hex; }
    void setShowHex(bool on);

    // The received bytes of a block as hex ("5A 61 ..."); empty for a sent
    // line or an empty one.
    static QString HexOf(const QTextBlock& block);
    // What the hex column shows beside a block of `rows` lines: 16 bytes a
    // row, the last row shown ending in "…" when there are more.
    static QStringList HexRows(const QString& hex, int rows);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    class Gutter;
    friend class Gutter;
    void paintGutter(Gutter* g, QPaintEvent* e);
    void updateMargins();
    void updateGutters(const QRect& rect, int dy);
    int timesWidth() const;
    int hexWidth() const;
    Gutter* m_timesGutter;
    Gutter* m_hexGutter;
    bool m_times = false;
    bool m_hex = false;
};
