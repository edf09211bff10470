/*
 * Presents a BookList as a flat Qt list model, one row per line. DisplayRole decodes the
 * Windows-1252 bytes, LineRole returns the raw bytes and the accessible role joins the fields.
 * Each change is wrapped in Qt's begin and end notifications so that views stay in step with the
 * list.
 */
#include "phonebook/listmodel.h"

#include "phonebook/cp1252.h"
#include "phonebook/entryline.h"

BookListModel::BookListModel(QObject *parent) : QAbstractListModel(parent) {}

int BookListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_book.count();
}

QVariant BookListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_book.count())
        return {};
    const QByteArray &l = m_book.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return Cp1252::decode(l);
    case LineRole:
        return l;
    case Qt::AccessibleTextRole: {
        // Read as name, remark and number rather than as a row of blanks.
        QStringList parts;
        // Empty fields are left out, so a line with only a name and a number reads as "name,
        // number".
        for (const QByteArray &f : {EntryName(l), EntryRemark(l), EntryNumber(l)})
            if (!f.isEmpty())
                parts << Cp1252::decode(f);
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

void BookListModel::assign(QList<QByteArray> lines)
{
    beginResetModel();
    m_book.assign(std::move(lines));
    endResetModel();
}

int BookListModel::add(const QByteArray &line)
{
    // The row is found before inserting, with the same insertPosition that add uses, so the row
    // announced to views is the one add fills.
    const int row = m_book.insertPosition(line);
    beginInsertRows({}, row, row);
    m_book.add(line);
    endInsertRows();
    return row;
}

void BookListModel::removeAt(int row)
{
    // A row outside the list is ignored.
    if (row < 0 || row >= m_book.count())
        return;
    beginRemoveRows({}, row, row);
    m_book.removeAt(row);
    endRemoveRows();
}

void BookListModel::clear()
{
    beginResetModel();
    m_book.clear();
    endResetModel();
}
