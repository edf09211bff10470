/*
 * Draws the panel's two bevels from its edge inward: the outer bevel first, then the inner one
 * inside it. Each is m_width pixels deep, with light top-left and dark bottom-right edges when
 * raised, swapped when lowered, and nothing when None.
 */
#include "ui/platform/bevelpanel.h"

#include <QPainter>

TPanel::TPanel(QWidget *parent, Bevel inner, Bevel outer, int bevelWidth)
    : QFrame(parent), m_inner(inner), m_outer(outer), m_width(bevelWidth)
{
    setAutoFillBackground(true);
}

void TPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect r = rect();
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    auto drawBevel = [&](Bevel b) {
        if (b == None)
            return;
        const QColor tl = b == Raised ? light : dark;
        const QColor br = b == Raised ? dark : light;
        for (int i = 0; i < m_width; ++i) {
            p.setPen(tl);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(br);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
            // Each line shrinks r by one pixel per side, so the inner bevel starts right inside
            // the outer one. For example, a 100×50 panel with width 1 draws its outer bevel at the
            // edge and its inner bevel inset by one pixel.
            r.adjust(1, 1, -1, -1);
        }
    };
    drawBevel(m_outer);
    drawBevel(m_inner);
}
