#pragma once
// Shared property of the contacts readers: whatever a reader accepts fits
// into 68-character entry lines, and those lines, written in the same format
// and read again, give the same lines.
#include "fuzzcheck.h"
#include "core/interchange/bookcontacts.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"

#include <QStringList>

#include <algorithm>

// Entries for which roundTrips is false are left out of the second pass.
template <typename Read, typename Write>
void checkContacts(const QByteArray &bytes, const QString &fileName, Read read, Write write,
                   bool (*roundTrips)(const Contact &) = nullptr)
{
    ContactFile file;
    try {
        file = read(bytes, fileName);
    } catch (const EImportError &e) {
        FUZZ_CHECK(e.message().contains(QStringLiteral("« %1 »").arg(fileName)));
        FUZZ_CHECK(e.line() >= 0);
        return;
    }
    const ImportPlan plan = FitContacts({}, file);
    const ImportReport &r = plan.report;
    FUZZ_CHECK(r.added == plan.lines.size());
    FUZZ_CHECK(r.added + r.duplicates + r.leftOut.size() == file.contacts.size());
    QList<Contact> entries;
    QList<QByteArray> expected;
    for (const QByteArray &line : plan.lines) {
        FUZZ_CHECK(line.size() == EntryLineLength);
        FUZZ_CHECK(line.mid(NameWidth, 2) == "  " && line.mid(49, 3) == "   ");
        Contact c;
        c.name = Cp1252::decode(EntryName(line));
        c.remark = Cp1252::decode(EntryRemark(line));
        c.number = Cp1252::decode(EntryNumber(line));
        FUZZ_CHECK(!c.name.isEmpty());
        if (roundTrips && !roundTrips(c))
            continue;
        entries << c;
        expected << line;
    }
    FUZZ_CHECK(!ImportSummary(fileName, r).isEmpty());
    if (entries.isEmpty())
        return; // an empty file is refused, rightly

    const QByteArray written = write(entries);
    const ContactFile back = read(written, QStringLiteral("written"));
    FUZZ_CHECK(back.withoutNumber == 0);
    const ImportPlan again = FitContacts({}, back);
    // The same lines; their order is the book's to make (it sorts them): an
    // entry without a number comes back after the numbers of its card.
    QList<QByteArray> got = again.lines;
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    FUZZ_CHECK(got == expected);
    FUZZ_CHECK(again.report.leftOut.isEmpty() && again.report.duplicates == 0);
}
