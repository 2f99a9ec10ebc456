#pragma once
#include <QImage>
#include <QString>

QImage MakeSignalTemplate();
void DrawSignalBar(QImage& canvas, int level);
void DrawNoLink(QImage& canvas, const QString& text);
