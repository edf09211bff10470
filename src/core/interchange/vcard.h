#pragma once
// vCard, the address-book exchange format (RFC 2426 for 3.0, RFC 6350 for
// 4.0, and the older 2.1).
//
// Reading takes 2.1, 3.0 and 4.0: folded lines, the escapes \, \; \n \\,
// 2.1's ENCODING=QUOTED-PRINTABLE (soft line breaks included) and CHARSET=,
// base64 values, property groups (item1.TEL with Apple's item1.X-ABLabel),
// several TEL per card, tel: URIs (4.0), 2.1 cards nested in AGENT (passed
// over). Values without a CHARSET are UTF-8 when they are valid UTF-8, else
// Windows-1252. Each TEL gives one contact:
//   name   = FN, else N as "given family", else the first part of ORG;
//   remark = the number's type in French (FrenchPhoneType of the group's
//            X-ABLabel, else of the TYPE values), else the card's ORG;
//   notes  = the card's NOTE properties, one after the other.
// A card without TEL gives no contact and is counted, except a card of ours.
//
// Writing gives vCard 3.0, one card per entry, UTF-8, CR LF line ends,
// lines folded at 75 octets and never inside a UTF-8 sequence:
//   BEGIN:VCARD / VERSION:3.0 / FN:name / N:name;;;; /
//   TEL[;TYPE=...]:number as stored (no TEL when the entry has no number) /
//   NOTE:"Remarque : " remark, a blank line, then the entry's notes (each
//        part only when there is one; no NOTE when there is neither) /
//   X-PARLIVRE-REMARQUE:remark / END:VCARD
// The remark thus shows in any address book, inside NOTE, and
// X-PARLIVRE-REMARQUE, which other address books keep or ignore, gives it
// back exactly. On reading, a card with X-PARLIVRE-REMARQUE is one of ours:
// its remark is that property's value (for every TEL, also when empty), the
// "Remarque : ..." part and the blank line after it are taken off NOTE to
// give the notes, and when it has no TEL it is an entry without number.
#include "core/interchange/contacts.h"

#include <QByteArray>

// Throws EImportError (naming fileName and the line) for text that is not
// vCard, a card without END:VCARD (a truncated file), a line that is no
// property, binary or oversized input; returns the contacts otherwise.
ContactFile ReadVCard(const QByteArray &data, const QString &fileName);

// The cards of the given entries, as described above. Entries whose name is
// empty are written all the same; the caller leaves them out if it wants.
QByteArray WriteVCard(const QList<Contact> &entries);

// The NOTE text of an entry as written above; a null string when there is
// no NOTE to write.
QString VCardNote(const QString &remark, const QString &notes, bool hasNotes);
