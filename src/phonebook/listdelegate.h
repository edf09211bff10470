#pragma once
// Draws the list's rows through the main window's ListBoxDrawItem; every row
// is 20 pixels high.
#include <QStyledItemDelegate>

class TMainForm;

class BookListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit BookListDelegate(TMainForm *form);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    TMainForm *m_form;
};
