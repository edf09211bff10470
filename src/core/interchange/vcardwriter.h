#pragma once
// Writing vCard: one card per person, UTF-8, CR LF line ends, lines folded
// at 75 octets and never inside a UTF-8 sequence, text escapes of 3.0/4.0:
//   BEGIN:VCARD / VERSION:3.0 (or 4.0) / FN:name / N:name;;;; / UID:uid /
//   TEL[;TYPE=...]:number as stored, one per phone that has a number (TYPE
//        from the remark, VCardPhoneType; lower case in 4.0) /
//   NOTE: PersonNote (no NOTE when it is null) /
//   X-PARLIVRE-REMARQUE:remark / END:VCARD
// A person with several phones has them in groups, one per phone in order,
// each with its remark: item1.TEL:... item1.X-PARLIVRE-REMARQUE:...; a
// phone without number has its group's X-PARLIVRE-REMARQUE alone.
// The remark thus shows in any address book, inside NOTE, and
// X-PARLIVRE-REMARQUE, which other address books keep or ignore, gives it
// back exactly; the reader (vcardreader.h) also finds it again in NOTE's
// "Remarque : " lines when X-PARLIVRE-REMARQUE is gone.
#include "core/interchange/person.h"

#include <QByteArray>

enum class VCardVersion { V30, V40 };

// The cards of the persons, in order, one as described above for each.
QByteArray WriteVCard(const QList<Person> &persons, VCardVersion version = VCardVersion::V30);

// The cards of a book's entries (ExportContacts): GroupPersons, then the
// cards; bookName (the book's file name) makes the UIDs.
QByteArray WriteVCard(const QList<Contact> &entries, const QString &bookName = QString(),
                      VCardVersion version = VCardVersion::V30);
