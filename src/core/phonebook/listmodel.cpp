#include "core/phonebook/listmodel.h"

#include "core/phonebook/cp1252.h"
#include "core/phonebook/entryline.h"

#include <cstring>

namespace {

// Bounds of the trimmed name window (characters 1 to 20) of line.
void nameBounds(const QByteArray &line, qsizetype &begin, qsizetype &end)
{
    const char *d = line.constData();
    begin = 0;
    end = qMin<qsizetype>(line.size(), MaxNameLength);
    while (begin < end && static_cast<unsigned char>(d[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(d[end - 1]) <= 32)
        --end;
}

quint32 hashBytes(const char *d, qsizetype n)
{
    quint32 h = 2166136261u; // FNV-1a
    for (qsizetype i = 0; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(d[i])) * 16777619u;
    return h;
}

quint32 nameKey(const QByteArray &line)
{
    qsizetype b, e;
    nameBounds(line, b, e);
    return hashBytes(line.constData() + b, e - b);
}

} // namespace

BookListModel::BookListModel(OpenBook &book, QObject *parent) : QAbstractListModel(parent), m_book(book)
{
    connect(&book, &OpenBook::aboutToInsert, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(&book, &OpenBook::inserted, this, [this](int row) {
        m_nameKeys.insert(row, nameKey(m_book.list().at(row)));
        endInsertRows();
    });
    connect(&book, &OpenBook::aboutToRemove, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(&book, &OpenBook::removed, this, [this](int row) {
        m_nameKeys.removeAt(row);
        endRemoveRows();
    });
    connect(&book, &OpenBook::aboutToReset, this, [this] { beginResetModel(); });
    connect(&book, &OpenBook::reset, this, [this] {
        rebuildKeys();
        endResetModel();
    });
    rebuildKeys();
}

void BookListModel::rebuildKeys()
{
    m_nameKeys.clear();
    m_nameKeys.reserve(m_book.count());
    for (const QByteArray &l : m_book.lines())
        m_nameKeys.append(nameKey(l));
}

int BookListModel::findName(const QByteArray &name) const
{
    const quint32 key = hashBytes(name.constData(), name.size());
    const quint32 *keys = m_nameKeys.constData();
    const qsizetype n = m_nameKeys.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (keys[i] != key)
            continue;
        const QByteArray &line = m_book.list().at(int(i));
        qsizetype b, e;
        nameBounds(line, b, e);
        if (e - b == name.size() && std::memcmp(line.constData() + b, name.constData(), size_t(name.size())) == 0)
            return int(i);
    }
    return -1;
}

int BookListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_book.count();
}

QVariant BookListModel::data(const QModelIndex &index, int role) const
{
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
        for (const QByteArray &f : {EntryName(l), EntryRemark(l), EntryNumber(l)})
            if (!f.isEmpty())
                parts << Cp1252::decode(f);
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

int BookListModel::add(const QByteArray &line)
{
    return m_book.add(line);
}

void BookListModel::removeAt(int row)
{
    m_book.removeAt(row);
}
