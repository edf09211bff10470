/*
 * Shows the open book as a flat list model that only listens, turning the book's before and after
 * signals into the model's begin and end calls and reading rows straight from the book's list.
 */
#include "core/phonebook/listmodel.h"

#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"

BookListModel::BookListModel(OpenBook &book, QObject *parent) : QAbstractListModel(parent), m_book(book)
{
    // Each aboutTo signal comes before the book changes and its partner after, so views see one
    // row, or the whole model, begin and end around each edit.
    connect(&book, &OpenBook::aboutToInsert, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(&book, &OpenBook::inserted, this, [this] { endInsertRows(); });
    connect(&book, &OpenBook::aboutToRemove, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(&book, &OpenBook::removed, this, [this] { endRemoveRows(); });
    connect(&book, &OpenBook::aboutToReset, this, [this] { beginResetModel(); });
    connect(&book, &OpenBook::reset, this, [this] { endResetModel(); });
}

int BookListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_book.count();
}

QVariant BookListModel::data(const QModelIndex &index, int role) const
{
    // A row at or past the count gives an empty variant rather than an out-of-range read.
    if (!index.isValid() || index.row() >= m_book.count())
        return {};
    const QByteArray &l = m_book.list().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return Cp1252::decode(l);
    case LineRole:
        return l;
    case Qt::AccessibleTextRole: {
        // Read as name, remark and number rather than as a row of blanks.
        QStringList parts;
        // Empty fields are left out, so a line with no remark reads as "name, number".
        for (const QByteArray &f : {EntryName(l), EntryRemark(l), EntryNumber(l)})
            if (!f.isEmpty())
                parts << Cp1252::decode(f);
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}
