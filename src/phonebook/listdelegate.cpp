/*
 * Forwards the painting of each row to the main window's ListBoxDrawItem through Guard, and gives
 * every row a fixed hint of 600 by 20 pixels. ListBoxDrawItem fills the row and draws its display
 * text.
 */
#include "phonebook/listdelegate.h"

#include "app/dial.h"
#include "app/errorreporter.h"
#include "phonebook/listmodel.h"

#include <QPainter>

BookListDelegate::BookListDelegate(TMainForm *form) : QStyledItemDelegate(form), m_form(form) {}

void BookListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The drawing runs inside Guard, as the window's other handlers do.
    Guard([&] { m_form->ListBoxDrawItem(painter, index, option); });
}

QSize BookListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {600, 20};
}

void TMainForm::ListBoxDrawItem(QPainter *painter, const QModelIndex &index, const QStyleOptionViewItem &option)
{
    const QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &pal = option.palette;
    // Unselected rows are filled white whatever the palette says; selected rows use its highlight
    // colours.
    const QColor brush = selected ? pal.color(QPalette::Highlight) : QColor(Qt::white);
    painter->fillRect(rect, brush);
    painter->setFont(option.font);
    painter->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::WindowText));
    const QString text = index.data(Qt::DisplayRole).toString();
    // The text is inset 24 pixels from the left and 2 from the top, on a single line.
    painter->drawText(QRect(rect.left() + 24, rect.top() + 2, rect.width() - 24, rect.height() - 2),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}
