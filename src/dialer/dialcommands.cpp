// The main window's dialer: set-up, the dial command and the two hooks.
#include "app/dial.h"
#include "dialer/tapidial.h"
#include "dialer/telephony.h"
#include "phonebook/cp1252.h"
#include "phonebook/entryline.h"
#include "phonebook/listmodel.h"
#include "platform/dialogs.h"
#include "platform/windowcloser.h"

#include <QPushButton>

// Creates the dialer with the window passed as parent, gives it the system's telephony and
// window-closing backends, and sets the two texts it shows on failure.
void TMainForm::SetupDialer()
{
    VLTAPIDialer = new TVLTAPIDialer(this);
    VLTAPIDialer->setObjectName(QStringLiteral("VLTAPIDialer"));
    VLTAPIDialer->SetTelephonyBackend(CreateSystemTelephony());
    VLTAPIDialer->SetWindowCloser(CreateSystemWindowCloser());
    VLTAPIDialer->SetMsgNoNumberToDial(QStringLiteral("There is no number to dial!"));
    VLTAPIDialer->SetMsgErrorLoadingDLL(QStringLiteral("Erreur loading TAPI32.DLL"));
}

// The bounds test covers both no selection (a negative index) and an index past the list. The
// caller name and number are taken as the fields LineField gives for 1..20 and 50..68 of the
// selected line, decoded from Windows-1252, and set before DialNumber is called.
void TMainForm::BtnDialClick()
{
    const int index = ItemIndex();
    if (index < 0 || index >= Count()) {
        // Nothing is read and the dialer keeps its texts.
        ShowInformation(this, QStringLiteral("Aucun numéro n'est sélectionné : choisissez d'abord dans la liste "
                                             "la personne ou la compagnie à appeler."));
        return;
    }
    const QByteArray line = Model->line(index);
    VLTAPIDialer->SetPartyToCall(Cp1252::decode(LineField(line, 1, 20)));
    VLTAPIDialer->SetPhoneNumber(Cp1252::decode(LineField(line, 50, 68)));
    VLTAPIDialer->DialNumber();
}

void TMainForm::ClosePhoneDialerHook()
{
    // The hook may run when SetupDialer has not made a dialer; a null one is skipped.
    if (VLTAPIDialer)
        VLTAPIDialer->ClosePhoneDialer();
}
