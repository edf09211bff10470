#pragma once
// A contacts file of another address book, whichever its format: the one
// entry point of import, on top of the vCard and CSV readers.
#include "core/interchange/contact.h"

// Reads the vCard or CSV file at path: vCard when its text begins with
// BEGIN:VCARD (or its name ends with .vcf or .vcard), CSV otherwise.
// Throws EFileError when it cannot be read, EImportError when it is not a
// valid contacts file; returns every contact of the file otherwise.
ContactFile ReadContactsFile(const QString &path);

// True for the names that ReadContactsFile takes: .vcf, .vcard, .csv, in any
// letter case.
bool IsContactsFileName(const QString &path);

// The same for bytes already read (standard input): fileName names them in
// messages and, by its extension, may say vCard.
ContactFile ReadContactsData(const QByteArray &bytes, const QString &fileName);
