#include "ui/phonebook/listdelegate.h"

#include "core/phonebook/entryline.h"
#include "ui/platform/pictures.h"

#include <QBitmap>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <algorithm>
#include <cmath>

namespace {

const QRgb Olive = qRgb(128, 128, 0);
constexpr int LampSize = 16;
constexpr int TextOffset = LampSize + 8;

// The image list of the lamps (0 grey ring, 1 lit, 2 unlit), each already cut
// by the common mask, for one pixel ratio at a time.
struct ImageList
{
    qreal dpr = 0;
    QPixmap masked[3];

    const QPixmap &picture(int i, qreal ratio)
    {
        if (dpr != ratio) {
            dpr = ratio;
            const QBitmap mask = Pictures::lampMask(ratio);
            for (int k = 0; k < 3; ++k) {
                masked[k] = Pictures::lamp(k, ratio);
                masked[k].setMask(mask);
            }
        }
        return masked[i];
    }
};

ImageList &imageList()
{
    static ImageList list;
    return list;
}

// The rows' texts laid out once for a font: a repaint draws the glyphs it
// already has rather than shaping every row again. Holds about a few
// screens of rows; the window's thread alone paints.
class RowTexts
{
public:
    const QStaticText &of(const QString &text, const QFont &font)
    {
        if (font != m_font || m_texts.size() >= 512) {
            m_texts.clear();
            m_font = font;
        }
        auto it = m_texts.find(text);
        if (it == m_texts.end()) {
            QStaticText laid(text);
            laid.setTextFormat(Qt::PlainText);
            laid.setPerformanceHint(QStaticText::AggressiveCaching);
            it = m_texts.insert(text, laid);
        }
        return *it;
    }

private:
    QFont m_font;
    QHash<QString, QStaticText> m_texts;
};

RowTexts &rowTexts()
{
    static RowTexts texts;
    return texts;
}

} // namespace

BookListDelegate::BookListDelegate(DrawItem drawItem, QObject *parent)
    : QStyledItemDelegate(parent), m_drawItem(std::move(drawItem))
{
}

void BookListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    m_drawItem(painter, index, option);
}

QSize BookListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Wide enough for a whole line; the rows stretch to the list's width.
    // 20 pixels high at the design font; taller when the window's scaling
    // enlarges the font, so that rows never cut into each other.
    const QFontMetrics fm(option.font);
    return {TextOffset + fm.horizontalAdvance(QLatin1Char('M')) * EntryLineLength + 2, std::max(20, fm.height() + 4)};
}

void DrawBookRow(QPainter *painter, const QStyleOptionViewItem &option, const QString &text, bool lit,
                 QPixmap &ItemBitmap)
{
    // The row's lamp goes into ItemBitmap through the lamps' mask; pixels
    // outside the mask keep their white.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int side = int(std::ceil(LampSize * dpr));
    if (ItemBitmap.width() != side || ItemBitmap.height() != side || ItemBitmap.devicePixelRatio() != dpr) {
        ItemBitmap = QPixmap(side, side);
        ItemBitmap.setDevicePixelRatio(dpr);
        ItemBitmap.fill(Qt::white);
    }
    {
        QPainter p(&ItemBitmap);
        p.drawPixmap(0, 0, imageList().picture(lit ? 1 : 2, dpr));
    }

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &pal = option.palette;
    const QColor brush = selected ? pal.color(QPalette::Active, QPalette::Highlight) : pal.color(QPalette::Base);
    const QColor pen = selected ? pal.color(QPalette::Active, QPalette::HighlightedText) : pal.color(QPalette::Text);
    const QRect rect = option.rect;
    painter->fillRect(rect, brush);

    // The item's picture, olive standing for the brush.
    QImage picture = ItemBitmap.toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb brushRgb = brush.rgb();
    for (int y = 0; y < picture.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if ((px[x] & 0xFFFFFF) == (Olive & 0xFFFFFF))
                px[x] = brushRgb;
    }
    painter->drawImage(QRectF(rect.left() + 2, rect.top() + 2, LampSize, LampSize), picture);

    painter->setFont(option.font);
    painter->setPen(pen);
    // Only the start of a line fits in the row: a line of a megabyte, read
    // from a file, would otherwise be laid out whole at every repaint.
    const qsizetype shown = qMax(1024, 4 * rect.width());
    const QRect textRect(rect.left() + TextOffset, rect.top() + 2, qMax(0, rect.width() - TextOffset),
                         qMax(0, rect.height() - 2));
    painter->save();
    painter->setClipRect(textRect, Qt::IntersectClip);
    painter->drawStaticText(textRect.topLeft(), rowTexts().of(text.left(shown), option.font));
    painter->restore();

    // Focus rectangle of the row that has the keyboard focus, dotted in the
    // inverse of the background.
    if (option.state & QStyle::State_HasFocus) {
        QPen dots(QColor(255 - brush.red(), 255 - brush.green(), 255 - brush.blue()));
        dots.setCosmetic(true);
        dots.setDashPattern({1, 1});
        painter->save();
        painter->setPen(dots);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}
