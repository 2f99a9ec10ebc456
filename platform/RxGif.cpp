/*
 * Paints every frame once in the constructor and afterwards only swaps finished pixmaps on a
 * timer, which stands still until SetAnimate starts it.
 */
#include "platform/RxGif.h"

#include <QGuiApplication>
#include <QPainter>

TRxGifAnimator::TRxGifAnimator(QWidget* parent, QSize size) : QLabel(parent)
{
    setFixedSize(size);
    setAlignment(Qt::AlignCenter);
    // A row of dots with a bright one running along it.
    const int dots = 8;
    for (int f = 0; f < kFrameCount; ++f) {
        // Drawn at the screen's pixel density, so it stays sharp when scaled.
        const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
        QPixmap pm(size * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal step = qreal(size.width()) / (dots + 1);
        // The bright point moves 8/12 of a dot per frame, so frame 3 has it on dot 2 and frame 12
        // would be frame 0 again.
        const qreal lead = qreal(f) * dots / kFrameCount;
        for (int i = 0; i < dots; ++i) {
            qreal d = lead - i;
            // Wraps the distance, so the tail continues at the row's far end: in frame 0 dot 7 is
            // 1 behind, giving shade 106 and radius 4. From 3 behind, the shade is 0.
            if (d < 0)
                d += dots;
            const int shade = int(qBound(0.0, 1.0 - d / 3.0, 1.0) * 160);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 64 + shade / 2, 96 + shade));
            const qreal r = 3 + (shade > 100 ? 1 : 0);
            p.drawEllipse(QPointF(step * (i + 1), size.height() / 2.0), r, r);
        }
        m_frames.append(pm);
    }
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] { showFrame((m_frame + 1) % kFrameCount); });
    showFrame(0);
}

void TRxGifAnimator::SetAnimate(bool on)
{
    if (on)
        m_timer.start();
    else
        m_timer.stop();
}

void TRxGifAnimator::showFrame(int index)
{
    m_frame = index;
    setPixmap(m_frames[index]);
}
