#pragma once
// The list's rows: every row is drawn by a function the owner gives (the main
// window's ListBoxDrawItem), which paints it with DrawBookRow. Rows are 20
// pixels high at the design font.
#include <QStyledItemDelegate>
#include <functional>

class BookListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using DrawItem = std::function<void(QPainter *, const QModelIndex &, const QStyleOptionViewItem &)>;

    explicit BookListDelegate(DrawItem drawItem, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    DrawItem m_drawItem;
};

// Paints one row: the background of its state, the item's picture (the row's
// lamp, lit when the entry has notes, painted into itemBitmap through the
// lamps' mask), the visible start of text and the focus rectangle.
void DrawBookRow(QPainter *painter, const QStyleOptionViewItem &option, const QString &text, bool lit,
                 QPixmap &itemBitmap);
