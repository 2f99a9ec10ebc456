#include "signal/uDrawRSSI.h"

QImage MakeSignalTemplate()
{
    QImage img(70, 19, QImage::Format_ARGB32);
    img.fill(Qt::white);
    return img;
}
void DrawSignalBar(QImage&, int) {}
void DrawNoLink(QImage&, const QString&) {}
