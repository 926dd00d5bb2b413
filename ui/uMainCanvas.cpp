#include "ui/uMain.h"

#include <QMouseEvent>
#include <QPainter>

void TfrmMain::paintBoxPaint(QPainter& painter)
{
    painter.fillRect(QRect(0, 0, width(), height()), QColor(0xC0, 0xC0, 0xC0));
}

void TfrmMain::DrawMagnifier(QPainter& /*painter*/)
{
}

void TfrmMain::paintBoxMouseDown(QMouseEvent* /*event*/)
{
}

void TfrmMain::paintBoxMouseMove(QMouseEvent* /*event*/)
{
}

void TfrmMain::paintBoxMouseUp(QMouseEvent* /*event*/)
{
}
