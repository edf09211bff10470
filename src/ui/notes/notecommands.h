#pragma once
// Opening the notes pad.
#include <QByteArray>
#include <QString>
#include <optional>

class QWidget;

// Shows the notes pad for selectedLine, whose notes file lies in dataDir, and
// returns once it has closed. Being modal, the pad keeps the selection from
// changing meanwhile.
void OpenNotesPad(QWidget *owner, const QString &dataDir, const std::optional<QByteArray> &selectedLine);
