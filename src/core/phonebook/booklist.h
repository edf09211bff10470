#pragma once
// The open book in memory, kept in list order: ascending on the whole line,
// case-blind, in the collation of the user's locale (French when the system
// locale is C/POSIX); lines that collate equal are ordered by their bytes, so
// the order is the same at every run. Positions are plain ints: books larger
// than 32,768 lines are served whole.
#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <memory>

class Collation;

class BookList
{
public:
    BookList();
    explicit BookList(const QLocale &locale);
    ~BookList();
    BookList(BookList &&) noexcept;
    BookList &operator=(BookList &&) noexcept;

    int count() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    const QByteArray &at(int index) const { return m_lines.at(index); }
    const QList<QByteArray> &lines() const { return m_lines; }

    // Replaces the content; sorts once rather than inserting line by line.
    void assign(QList<QByteArray> lines);
    void clear();

    // Where line would be inserted: after every line that sorts before it or
    // equal to it.
    int insertPosition(const QByteArray &line) const;
    // Inserts at the sorted place and returns the position.
    int add(const QByteArray &line);
    // Inserts at index, which must be insertPosition(line).
    void insertAt(int index, const QByteArray &line);
    void removeAt(int index);

    // First position, in list order, whose name (ShownName) equals name,
    // itself trimmed as ShownName trims; -1 when none.
    int findName(const QByteArray &name) const;

    // <0, 0, >0 in list order.
    int compare(const QByteArray &a, const QByteArray &b) const;

    static QLocale collationLocale();

private:
    QLocale m_locale;
    std::unique_ptr<Collation> m_collation;
    QList<QByteArray> m_lines;
    // A hash of each line's name, in list order, built at the first search
    // and kept along with the edits: a search reads this small array and
    // looks at a line only when its hash matches. Empty and invalid after a
    // replacement of the whole list, so that opening a book never pays for it.
    mutable QList<quint32> m_nameKeys;
    mutable bool m_keysValid = false;
};
