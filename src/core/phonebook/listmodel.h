#pragma once
// The list's model: a view of the open book, one row per entry line, in list
// order. Edits made through it reach the book; the book's own replacements of
// its list (open, switch, create, restore) reset it.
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

    const OpenBook &book() const { return m_book; }
    const QByteArray &line(int row) const { return m_book.list().at(row); }
    const QList<QByteArray> &lines() const { return m_book.lines(); }
    int count() const { return m_book.count(); }

    // Inserts at the sorted place; returns the row.
    int add(const QByteArray &line);
    void removeAt(int row);

    // First row, in list order, whose name (characters 1 to 20, trimmed)
    // equals name, itself trimmed; -1 when none.
    int findName(const QByteArray &name) const;

private:
    void rebuildKeys();

    OpenBook &m_book;
    // A hash of each row's trimmed name, in row order: a search by name reads
    // this small array and looks at a line only when its hash matches.
    QList<quint32> m_nameKeys;
};
