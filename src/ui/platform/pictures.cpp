/*
 * Draws each picture with QPainter on a transparent pixmap whose logical size is multiplied by a
 * device pixel ratio, so one drawing gives sharp pixels at any scale. canvas makes the surface and
 * draw16 paints the 16-unit toolbar pictures, using drawPage and drawArrow for shapes they share.
 * icon collects several ratios of one picture into a QIcon. lamp and lampMask must paint the same
 * 14-unit disc, so the mask covers the lamp exactly. appIconPixmap draws in a 32-unit space scaled
 * to any size, and logo draws text over an offset shadow.
 */
#include "ui/platform/pictures.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// The pixel size is rounded up so the logical area is always covered: 16 at ratio 1.5 gives 24 and
// 38 gives 57. The fill is needed because a new QPixmap's content is undefined.
QPixmap canvas(int w, int h, qreal dpr, const QColor &fill = Qt::transparent)
{
    QPixmap pm(int(std::ceil(w * dpr)), int(std::ceil(h * dpr)));
    pm.setDevicePixelRatio(dpr);
    pm.fill(fill);
    return pm;
}

// Ruled lines start 2.5 below the top, repeat every 2.2 units and stop 1 unit above the bottom.
// For a page with its top at 1.5 and height 11, lines fall at 4, 6.2, 8.4 and 10.6, and 12.8 is
// past the limit of 11.5.
void drawPage(QPainter &p, QRectF r, const QColor &fill = Qt::white)
{
    p.setPen(QPen(QColor(60, 60, 60), 0.8));
    p.setBrush(fill);
    p.drawRect(r);
    p.setPen(QPen(QColor(120, 120, 160), 0.6));
    for (qreal y = r.top() + 2.5; y < r.bottom() - 1; y += 2.2)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

// The tip is at x 8 and the shaft runs 5 units wide, from 5.5 to 10.5. The down arrow mirrors the
// up arrow about y 8, and closeSubpath joins the last point back to the tip.
void drawArrow(QPainter &p, bool up, const QColor &c)
{
    QPainterPath path;
    if (up) {
        path.moveTo(8, 1.5);
        path.lineTo(14.5, 8);
        path.lineTo(10.5, 8);
        path.lineTo(10.5, 14.5);
        path.lineTo(5.5, 14.5);
        path.lineTo(5.5, 8);
        path.lineTo(1.5, 8);
    } else {
        path.moveTo(8, 14.5);
        path.lineTo(14.5, 8);
        path.lineTo(10.5, 8);
        path.lineTo(10.5, 1.5);
        path.lineTo(5.5, 1.5);
        path.lineTo(5.5, 8);
        path.lineTo(1.5, 8);
    }
    path.closeSubpath();
    p.setPen(QPen(c.darker(160), 0.8));
    p.setBrush(c);
    p.drawPath(path);
}

// Coordinates ending in .5 put thin pen lines on pixel centres at ratio 1, so the edges stay
// crisp.
QPixmap draw16(Pictures::Id id, qreal dpr)
{
    QPixmap pm = canvas(16, 16, dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // An Id without a case returns the empty transparent canvas.
    switch (id) {
    case Pictures::AddPages:
        // The pages are drawn back to front, so the last one, lowest and leftmost, covers the
        // others.
        drawPage(p, QRectF(5.5, 1.5, 9, 11));
        drawPage(p, QRectF(3.5, 2.5, 9, 11));
        drawPage(p, QRectF(1.5, 3.5, 9, 11));
        break;
    case Pictures::ModifyArrow: {
        drawPage(p, QRectF(1.5, 1.5, 10, 13));
        QPainterPath a;
        a.moveTo(6, 10);
        a.lineTo(12, 4);
        p.setPen(QPen(QColor(200, 0, 0), 2.0));
        p.drawPath(a);
        QPolygonF head({QPointF(15, 1), QPointF(14, 7), QPointF(9, 2)});
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 0, 0));
        p.drawPolygon(head);
        break;
    }
    case Pictures::Eraser: {
        // Moving the origin to the centre makes the rotation turn the eraser about its middle. The
        // pink end and the blue end meet at x 1.
        p.translate(8, 8);
        p.rotate(-35);
        p.setPen(QPen(QColor(70, 70, 70), 0.8));
        p.setBrush(QColor(235, 120, 140));
        p.drawRoundedRect(QRectF(-7, -3.5, 8, 7), 1, 1);
        p.setBrush(QColor(80, 110, 220));
        p.drawRoundedRect(QRectF(1, -3.5, 6, 7), 1, 1);
        break;
    }
    case Pictures::GreenTick: {
        QPainterPath t;
        t.moveTo(2, 8.5);
        t.lineTo(6.5, 13);
        t.lineTo(14.5, 3);
        p.setPen(QPen(QColor(0, 150, 0), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(t);
        break;
    }
    // RedCross and Cancel give the same picture.
    case Pictures::RedCross:
    case Pictures::Cancel:
        p.setPen(QPen(QColor(200, 0, 0), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case Pictures::HelpDisc: {
        p.setPen(QPen(QColor(150, 120, 0), 0.8));
        p.setBrush(QColor(255, 230, 0));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        QFont f;
        // A pixel size keeps the mark at 12 units whatever the screen's dpi; the device pixel
        // ratio then scales it like the other shapes.
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(200, 0, 0));
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case Pictures::ArrowUp:
        drawArrow(p, true, QColor(210, 0, 0));
        break;
    case Pictures::ArrowDown:
        drawArrow(p, false, QColor(210, 0, 0));
        break;
    case Pictures::Trash:
        p.setPen(QPen(QColor(60, 60, 60), 0.8));
        p.setBrush(QColor(190, 190, 200));
        p.drawRect(QRectF(4, 5, 8, 9.5));
        p.drawRect(QRectF(2.5, 3, 11, 2));
        p.drawRect(QRectF(6, 1.5, 4, 1.5));
        for (qreal x : {6.0, 8.0, 10.0})
            p.drawLine(QPointF(x, 6.5), QPointF(x, 13));
        break;
    case Pictures::DoorClose:
        p.setPen(QPen(QColor(60, 40, 20), 0.8));
        p.setBrush(QColor(170, 110, 50));
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        p.setBrush(QColor(240, 200, 0));
        p.drawEllipse(QRectF(9.5, 7.5, 2, 2));
        break;
    }
    return pm;
}

} // namespace

namespace Pictures {

// Holds the same 16-unit picture at 16, 24, 32 and 48 device pixels, so the icon has a sharp
// pixmap for each of these scales.
QIcon icon(Id id)
{
    QIcon ic;
    for (qreal dpr : {1.0, 1.5, 2.0, 3.0})
        ic.addPixmap(draw16(id, dpr));
    return ic;
}

// Index 0 gives the ring, 1 gives the lit lamp, and any other index gives the unlit one.
QPixmap lamp(int index, qreal dpr)
{
    QPixmap pm = canvas(16, 16, dpr, QColor(128, 128, 0));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (index == 0) {
        p.setPen(QPen(QColor(128, 128, 128), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        return pm;
    }
    const bool lit = index == 1;
    // Black disc over exactly the mask's pixels (drawn the same way, without
    // smoothing), so that no olive is left inside the mask.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // This uses the same rectangle as lampMask and the same lack of smoothing, so the two edges
    // match pixel for pixel.
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setRenderHint(QPainter::Antialiasing, true);
    // Grey rim inside the black edge.
    p.setBrush(QColor(150, 150, 150));
    p.drawEllipse(QRectF(2.2, 2.2, 11.6, 11.6));
    p.setBrush(QColor(70, 70, 70));
    p.drawEllipse(QRectF(3.4, 3.4, 9.2, 9.2));
    // The light: bright green with a highlight when lit, dark green when not.
    QRadialGradient g(QPointF(7, 7), 4.5);
    g.setColorAt(0, lit ? QColor(220, 255, 220) : QColor(0, 120, 0));
    g.setColorAt(0.45, lit ? QColor(40, 255, 40) : QColor(0, 95, 0));
    g.setColorAt(1, lit ? QColor(0, 190, 0) : QColor(0, 55, 0));
    p.setBrush(g);
    p.drawEllipse(QRectF(4, 4, 8, 8));
    if (lit) {
        // Sparks across the rim.
        p.setPen(QPen(QColor(0, 255, 0), 1.2, Qt::SolidLine, Qt::RoundCap));
        // Eight sparks sit at 22.5 degrees plus k times 45, each running from radius 4.6 to 6.4.
        // They stay inside the disc of radius 7, which the mask keeps.
        for (int k = 0; k < 8; ++k) {
            const qreal a = k * M_PI / 4 + M_PI / 8;
            const QPointF dir(std::cos(a), std::sin(a));
            p.drawLine(QPointF(8, 8) + dir * 4.6, QPointF(8, 8) + dir * 6.4);
        }
    }
    return pm;
}

QBitmap lampMask(qreal dpr)
{
    QPixmap pm = canvas(16, 16, dpr, Qt::white);
    {
        QPainter p(&pm);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(1, 1, 14, 14));
    }
    return QBitmap::fromImage(pm.toImage().createMaskFromColor(QColor(Qt::white).rgb()));
}

QPixmap appIconPixmap(int size, qreal dpr)
{
    QPixmap pm = canvas(size, size, dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate and pen width below is in a 32-unit space. For example, size 16 halves
    // them, so the book at (4, 2, 20, 26) becomes (2, 1, 10, 13).
    p.scale(size / 32.0, size / 32.0);
    // Red book.
    p.setPen(QPen(QColor(90, 0, 0), 1));
    p.setBrush(QColor(190, 20, 20));
    p.drawRoundedRect(QRectF(4, 2, 20, 26), 2, 2);
    p.setBrush(QColor(245, 240, 225));
    p.drawRect(QRectF(22, 4, 4, 23));
    p.setPen(QPen(QColor(255, 210, 0), 1.2));
    p.drawLine(QPointF(7, 6), QPointF(20, 6));
    // Yellow telephone in front.
    p.setPen(QPen(QColor(120, 90, 0), 1));
    p.setBrush(QColor(255, 215, 0));
    QPainterPath body;
    body.moveTo(10, 30);
    body.lineTo(13, 20);
    body.lineTo(27, 20);
    body.lineTo(30, 30);
    body.closeSubpath();
    p.drawPath(body);
    QPainterPath handset;
    handset.moveTo(9, 19);
    // The handset is a curved band: the outer curve goes over the top, and the inner curve comes
    // back from 27 to 13.
    handset.cubicTo(12, 13, 28, 13, 31, 19);
    handset.lineTo(27, 20);
    handset.cubicTo(25, 17, 15, 17, 13, 20);
    handset.closeSubpath();
    p.drawPath(handset);
    p.setBrush(QColor(60, 60, 60));
    p.drawEllipse(QRectF(17, 22, 6, 6));
    return pm;
}

QIcon appIcon()
{
    QIcon ic;
    // These are the same sizes the icon exporter writes, each drawn at ratio 1.
    for (int s : {16, 22, 24, 32, 48, 64, 128, 256})
        ic.addPixmap(appIconPixmap(s));
    return ic;
}

QPixmap logo(qreal dpr)
{
    QPixmap pm = canvas(182, 38, dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // If this family is not installed, Qt's font matching picks a substitute.
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(32);
    f.setItalic(true);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(40, 40, 40));
    // The dark copy is drawn first, 3 units right and 2 units down of the red one, so the red text
    // covers it and it shows as a shadow.
    p.drawText(QRectF(5, 2, 182, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velmorin"));
    p.setPen(QColor(210, 0, 0));
    p.drawText(QRectF(2, 0, 182, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velmorin"));
    return pm;
}

} // namespace Pictures
