#pragma once
// Phone number types between the book's French remarks and other address
// books' words: vCard TYPE values, Google and Outlook labels.
#include <QString>

// French words for a phone number's type, from the words of a label or of a
// vCard TYPE ("cell", "home", "Work Fax", "Téléphone (bureau)"...): "mobile",
// "domicile", "travail", "bureau", "fax bureau"... Returns "" when the words
// say nothing about the number ("voice", "pref", "other"); returns the label
// itself, trimmed, when it holds words of its own ("Maman", "Chalet").
QString FrenchPhoneType(const QString &label);

namespace interchange {

// FrenchPhoneType; with keepOwnWords false, words it does not know are passed
// over instead of making the label a name of its own (vCard TYPE values).
QString phoneType(const QString &label, bool keepOwnWords);

} // namespace interchange

// The other way, for export: the vCard TYPE values ("CELL", "FAX,WORK",
// "HOME") of a remark made only of type words ("portable", "perso", "tél.
// bureau", "standard", "principal"...); "" for a remark with words of its
// own ("Maman", "Chalet") or none. Reading the values back with
// FrenchPhoneType gives the type in its own words ("portable" -> "mobile").
QString VCardPhoneType(const QString &remark);

// The same for Google Contacts' labels ("Mobile", "Home", "Work Fax",
// "Main"...); "" when the remark is no type.
QString GooglePhoneLabel(const QString &remark);
