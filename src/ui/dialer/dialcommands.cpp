/*
 * Builds the main window's dialer and dials a phonebook line with it. CreateSystemDialer gives a
 * TVLTAPIDialer the platform telephony backend, a window closer and its two fixed messages.
 * DialEntry decodes the line's shown name and number from CP1252 into that dialer, then calls
 * DialNumber.
 */
#include "ui/dialer/dialcommands.h"

#include "core/dialer/tapidial.h"
#include "ui/dialer/telephony.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "ui/platform/dialogs.h"
#include "core/dialer/windowcloser.h"

TVLTAPIDialer *CreateSystemDialer(QObject *parent)
{
    auto *dialer = new TVLTAPIDialer(parent);
    dialer->setObjectName(QStringLiteral("VLTAPIDialer"));
    dialer->SetTelephonyBackend(CreateSystemTelephony());
    dialer->SetWindowCloser(CreateSystemWindowCloser());
    dialer->SetMsgNoNumberToDial(QStringLiteral("There is no number to dial!"));
    dialer->SetMsgErrorLoadingDLL(QStringLiteral("Erreur loading TAPI32.DLL"));
    return dialer;
}

void DialEntry(QWidget *parent, TVLTAPIDialer &dialer, const std::optional<QByteArray> &selectedLine)
{
    if (!selectedLine) {
        // Nothing is read and the dialer keeps its texts.
        ShowInformation(parent, QStringLiteral("Aucun numéro n'est sélectionné : choisissez d'abord dans la liste "
                                               "la personne ou la compagnie à appeler."));
        return;
    }
    // The party and number are set on every dial, so the texts of an earlier call are replaced
    // before DialNumber runs.
    dialer.SetPartyToCall(Cp1252::decode(ShownName(*selectedLine)));
    dialer.SetPhoneNumber(Cp1252::decode(EntryNumber(*selectedLine)));
    dialer.DialNumber();
}
