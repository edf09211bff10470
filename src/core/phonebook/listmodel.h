#pragma once
// The list's model: a view of the open book, one row per entry line, in list
// order. It only listens: every change of the book (an edit by the window,
// an import, opening another book) reaches it through the book's signals, so
// an edit made anywhere shows in the view. Edits go to the book (book()).
// DisplayRole is the line decoded for display; LineRole the raw bytes.
#include "core/phonebook/openbook.h"

#include <QAbstractListModel>

class BookListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { LineRole = Qt::UserRole + 1 };

    explicit BookListModel(OpenBook &book, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    // The view asks for an index per row each time it lays its rows out
    // after a change: answered without the generic checks.
    QModelIndex index(int row, int column = 0, const QModelIndex &parent = {}) const override
    {
        return row >= 0 && column == 0 && !parent.isValid() && row < m_book.count() ? createIndex(row, 0)
                                                                                    : QModelIndex();
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The book shown, where edits are made.
    OpenBook &book() const { return m_book; }
    const QByteArray &line(int row) const { return m_book.list().at(row); }
    const QList<QByteArray> &lines() const { return m_book.lines(); }
    int count() const { return m_book.count(); }

private:
    OpenBook &m_book;
};
