#pragma once
// TVLTAPIDialer: the non-visual dialer component. It hands a number and the
// called party's name to the telephony service's "tapiRequestMakeCall", and
// asks the system's dialer application to end by finding its window by title.
//
// The component reaches the system through two small interfaces so that the
// platform layer supplies the real ones and tests a recording fake:
// TelephonyBackend below, WindowCloser in platform/windowcloser.h.
#include "core/errors.h"
#include "core/dialer/windowcloser.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

// The unit's default messages, written when a message property is set to an
// empty text. DefaultMsgErrorLoadingDLL has no final "!", unlike the value a
// new dialer starts with.
extern const QString DefaultMsgNoNumberToDial;
extern const QString DefaultMsgErrorLoadingDLL;

// Raised by DialNumber; carries only its message.
class ETAPIDialerError : public Exception
{
public:
    using Exception::Exception;
};

// The telephony library as the component uses it, one dial at a time:
// load, look up the entry point, call it once, unload.
class TelephonyBackend
{
public:
    virtual ~TelephonyBackend() = default;
    // Loads the library by that name; false when it cannot be loaded.
    virtual bool Load(const char *libraryName) = 0;
    // After a successful Load: true when the library offers the entry point.
    virtual bool FindEntryPoint(const char *entryPointName) = 0;
    // Calls the entry point found last. The four texts are zero-terminated
    // 8-bit texts, never null. The service's answer is returned as is.
    virtual long RequestMakeCall(const char *destAddress, const char *appName, const char *calledParty,
                                 const char *comment) = 0;
    // Releases what Load took; called after every successful Load.
    virtual void Unload() = 0;
};

class TVLTAPIDialer : public QObject
{
    Q_OBJECT
    // Name is the object name.
    Q_PROPERTY(QString Name READ objectName WRITE setObjectName)
    Q_PROPERTY(QString PhoneNumber READ PhoneNumber WRITE SetPhoneNumber)
    Q_PROPERTY(QString PartyToCall READ PartyToCall WRITE SetPartyToCall)
    Q_PROPERTY(QString MsgNoNumberToDial READ MsgNoNumberToDial WRITE SetMsgNoNumberToDial)
    Q_PROPERTY(QString MsgErrorLoadingDLL READ MsgErrorLoadingDLL WRITE SetMsgErrorLoadingDLL)

public:
    // The library and entry point that DialNumber uses.
    static constexpr const char *TapiLibraryName = "TAPI32.DLL";
    static constexpr const char *TapiEntryPointName = "tapiRequestMakeCall";

    // Starts with empty texts, "There is no number to dial!" and
    // "Erreur loading TAPI32.DLL!". Until backends are set, the library
    // cannot be loaded and no window is ever found.
    explicit TVLTAPIDialer(QObject *owner = nullptr);

    // The titles ClosePhoneDialer looks for, in the order tried.
    static const QStringList &PhoneDialerTitles();

    QString PhoneNumber() const { return m_phoneNumber; }
    void SetPhoneNumber(const QString &value) { m_phoneNumber = value; }
    QString PartyToCall() const { return m_partyToCall; }
    void SetPartyToCall(const QString &value) { m_partyToCall = value; }
    // Setting an empty text stores the unit's default; any other text is
    // stored unchanged.
    QString MsgNoNumberToDial() const { return m_msgNoNumberToDial; }
    void SetMsgNoNumberToDial(const QString &value);
    QString MsgErrorLoadingDLL() const { return m_msgErrorLoadingDLL; }
    void SetMsgErrorLoadingDLL(const QString &value);

    // Hands PhoneNumber (as held) and PartyToCall to the entry point, loading
    // the library for this call only. Raises ETAPIDialerError with
    // MsgNoNumberToDial when PhoneNumber is empty (nothing is loaded), and
    // with MsgErrorLoadingDLL when the library cannot be loaded or lacks the
    // entry point (it is unloaded again first). The service's answer is
    // ignored.
    void DialNumber();

    // Asks the system's dialer application to end: the first window found
    // under PhoneDialerTitles(), tried in order. Never raises.
    void ClosePhoneDialer() noexcept;

    void SetTelephonyBackend(std::shared_ptr<TelephonyBackend> backend);
    void SetWindowCloser(std::shared_ptr<WindowCloser> closer);

private:
    QString m_phoneNumber;
    QString m_partyToCall;
    QString m_msgNoNumberToDial;
    QString m_msgErrorLoadingDLL;
    std::shared_ptr<TelephonyBackend> m_telephony;
    std::shared_ptr<WindowCloser> m_closer;
};
