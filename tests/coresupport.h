#pragma once
// Helpers for the core tests (no widgets): files in a private data folder,
// and numbered entry lines.
#include "core/phonebook/entryline.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace coresupport {

// Writes bytes as the whole of path; false when it cannot.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The bytes of path; missing when it cannot be read.
inline QByteArray readFile(const QString &path, const QByteArray &missing = {})
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : missing;
}

// True for a file, and for a link even when it leads nowhere.
inline bool existsOrLink(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// A data folder of its own for each test.
struct Folder
{
    QTemporaryDir tmp;
    QString dir() const { return tmp.path() + u'/'; }
    QString path(const QString &name) const { return dir() + name; }
    void write(const QString &name, const QByteArray &bytes) const { QVERIFY(writeFile(path(name), bytes)); }
    // "<missing>" for a file that cannot be read, so that it never passes
    // for an empty one.
    QByteArray read(const QString &name) const { return readFile(path(name), "<missing>"); }
    bool exists(const QString &name) const { return existsOrLink(path(name)); }
};

// count entries "Nom 0000", "Nom 0001"... with remark, each with its own
// number, in list order.
inline QList<QByteArray> entries(int count, const char *remark)
{
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i)
        lines << BuildEntryLine("Nom " + QByteArray::number(i).rightJustified(4, '0'), remark,
                                QByteArray::number(4180000 + i));
    return lines;
}

} // namespace coresupport
