/*
 * Builds the French message of an import error: the file in native separators, and the line only
 * when it is above zero, which line() then returns unchanged.
 */
#include "core/interchange/contact.h"

#include <QDir>

EImportError::EImportError(const QString &fileName, int line, const QString &reason)
    : EFileError(line > 0 ? QStringLiteral("Impossible d'importer le fichier « %1 », ligne %2 : %3")
                                .arg(QDir::toNativeSeparators(fileName))
                                .arg(line)
                                .arg(reason)
                          : QStringLiteral("Impossible d'importer le fichier « %1 » : %2")
                                .arg(QDir::toNativeSeparators(fileName), reason)),
      m_line(line)
{
}
