#pragma once
// The dial command and the dialer the main window owns.
#include <QByteArray>
#include <optional>

class QObject;
class QWidget;
class TVLTAPIDialer;

// The system's dialer (object name "VLTAPIDialer"), owned by parent, with the
// main window's texts.
TVLTAPIDialer *CreateSystemDialer(QObject *parent);

// Dials the number of selectedLine for its name. Without a selection, says so
// in a box over parent and leaves the dialer untouched. Throws the dialer's
// ETAPIDialerError.
void DialEntry(QWidget *parent, TVLTAPIDialer &dialer, const std::optional<QByteArray> &selectedLine);
