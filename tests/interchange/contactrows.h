#pragma once
// Contacts written as one text each for table tests:
// "name|remark|number", then "|notes" when the contact has notes.
#include "core/interchange/contacts.h"

#include <QStringList>

inline QStringList describe(const ContactFile &file)
{
    QStringList out;
    for (const Contact &c : file.contacts) {
        QString row = c.name + u'|' + c.remark + u'|' + c.number;
        if (c.hasNotes)
            row += u'|' + c.notes;
        out << row;
    }
    return out;
}

inline Contact contactFrom(const QString &row)
{
    const QStringList parts = row.split(u'|');
    Contact c;
    c.name = parts.value(0);
    c.remark = parts.value(1);
    c.number = parts.value(2);
    c.hasNotes = parts.size() > 3;
    c.notes = parts.value(3);
    return c;
}
