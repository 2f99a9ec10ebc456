#pragma once
// Busy animation: twelve frames drawn by code, advanced by a timer.

#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QVector>

class TRxGifAnimator : public QLabel {
    Q_OBJECT
public:
    explicit TRxGifAnimator(QWidget* parent = nullptr, QSize size = QSize(100, 28));
    bool Animate() const { return m_timer.isActive(); }
    void SetAnimate(bool on);
    int FrameIndex() const { return m_frame; }
    static constexpr int kFrameCount = 12;

private:
    void showFrame(int index);
    QVector<QPixmap> m_frames;
    QTimer m_timer;
    int m_frame = 0;
};
