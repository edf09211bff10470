/*
 * Builds a notes pad on the heap and runs it modally until it closes.
 */
#include "ui/notes/notecommands.h"

#include "ui/notes/calpin.h"

void OpenNotesPad(QWidget *owner, const QString &dataDir, const std::optional<QByteArray> &selectedLine)
{
    auto *pad = new TCalpinForm(owner, dataDir, selectedLine);
    pad->ShowModal();
}
