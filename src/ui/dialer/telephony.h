#pragma once
// The system's telephony behind TVLTAPIDialer's TelephonyBackend.
// Windows: the real "TAPI32.DLL", loaded for each dial and unloaded after it.
// Linux and other Unix desktops: the call manager registered for tel: URIs
// (x-scheme-handler/tel: GNOME Calls, KDE Connect, Linphone...); with none
// registered the library "cannot be loaded".
#include "core/dialer/tapidial.h"

#include <QString>
#include <QStringList>
#include <memory>

std::shared_ptr<TelephonyBackend> CreateSystemTelephony();

// The tel: URI for a number as held: characters a URI cannot carry are
// percent-encoded (UTF-8), every other character stays as it is.
QString TelUri(const QString &number);

// The desktop entry registered as the default handler of mimeType, following
// the XDG MIME applications rules (mimeapps.list in XDG_CONFIG_HOME,
// XDG_CONFIG_DIRS, XDG_DATA_HOME/applications, XDG_DATA_DIRS/applications,
// then the MimeType of installed desktop entries). Empty when none is
// installed.
struct DesktopHandler
{
    QString id;   // e.g. "org.gnome.Calls.desktop"
    QString path; // the desktop file
    QString exec; // its Exec line
};
DesktopHandler FindDefaultHandler(const QString &mimeType);

// The program and arguments of a desktop entry's Exec line with its field
// codes filled in for one URL (Desktop Entry rules; no shell involved).
QStringList ExecArguments(const QString &exec, const QString &url);
