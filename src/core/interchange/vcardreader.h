#pragma once
// Reading vCard, the address-book exchange format (RFC 2426 for 3.0, RFC
// 6350 for 4.0, and the older 2.1). The writer is in vcardwriter.h.
//
// Reading takes 2.1, 3.0 and 4.0: folded lines, the escapes \, \; \n \\,
// 2.1's ENCODING=QUOTED-PRINTABLE (soft line breaks included) and CHARSET=,
// base64 values, property groups (item1.TEL with Apple's item1.X-ABLabel),
// several TEL per card, tel: URIs (4.0), 2.1 cards nested in AGENT (passed
// over). Values without a CHARSET are UTF-8 when they are valid UTF-8, else
// Windows-1252. Each card gives one person:
//   name   = FN, else N as "given family", else the first part of ORG;
//            family = N's first part (when the name is long or missing);
//   phones = one per TEL; remark = the number's type in French
//            (FrenchPhoneType of the group's X-ABLabel, else of the TYPE
//            values), else the card's ORG;
//   notes  = the card's NOTE properties, one after the other;
//   uid    = UID.
// A card with X-PARLIVRE-REMARQUE is one of ours (vcardwriter.h): a TEL's
// remark is its group's X-PARLIVRE-REMARQUE, else the card's ungrouped one
// (also when empty); a group with X-PARLIVRE-REMARQUE and no TEL, or an
// ungrouped one in a card without TEL, is an entry without number; the
// "Remarque : " lines that PersonNote wrote, and the blank line after them,
// are taken off NOTE to give the notes. Without X-PARLIVRE-REMARQUE (another
// address book dropped it), leading "Remarque : " lines are still
// recognised: in a card with one TEL, one such line is its remark; in a card
// with several, "Remarque : remark (number)" gives the remark of the TEL of
// that number; the lines recognised and the blank line after them are taken
// off the notes.
#include "core/interchange/contact.h"
#include "core/interchange/person.h"

#include <QByteArray>

struct VCardCards
{
    QList<Person> persons;     // one per card read, in file order, with its line
    QList<SkippedCard> skipped; // cards passed over, and text outside the cards
};

// Reads every card that can be read. A card holding a line that is no
// property (a line break left raw by some exporters), a last card without
// END:VCARD and text between cards are passed over and recorded in skipped
// with their line; the other cards are read. Throws EImportError (naming
// fileName and the line) only for what is no vCard file at all: text that
// does not begin with BEGIN:VCARD, no card, binary or oversized input.
VCardCards ReadVCardCards(const QByteArray &data, const QString &fileName);

// The same as contacts, one per phone; a card without number (other than an
// entry of ours) gives none and is counted in withoutNumber.
ContactFile ReadVCard(const QByteArray &data, const QString &fileName);
