#include "core/dialer/tapidial.h"

const QString DefaultMsgNoNumberToDial = QStringLiteral("There is no number to dial!");
const QString DefaultMsgErrorLoadingDLL = QStringLiteral("Erreur loading TAPI32.DLL");

namespace {

// Stands in where the platform offers no telephony: nothing can be loaded.
class NoTelephony final : public TelephonyBackend
{
public:
    bool Load(const char *) override { return false; }
    bool FindEntryPoint(const char *) override { return false; }
    long RequestMakeCall(const char *, const char *, const char *, const char *) override { return -1; }
    void Unload() override {}
};

// The texts handed to the entry point: the system's 8-bit code page.
QByteArray ansi(const QString &text)
{
    return text.toLocal8Bit();
}

} // namespace

TVLTAPIDialer::TVLTAPIDialer(QObject *owner)
    : QObject(owner),
      m_msgNoNumberToDial(QStringLiteral("There is no number to dial!")),
      m_msgErrorLoadingDLL(QStringLiteral("Erreur loading TAPI32.DLL!")),
      m_telephony(std::make_shared<NoTelephony>()),
      m_closer(std::make_shared<NoWindowCloser>())
{
}

const QStringList &TVLTAPIDialer::PhoneDialerTitles()
{
    static const QStringList titles{QStringLiteral("Phone Dialer"), QStringLiteral("Numéroteur d'appels"),
                                    QStringLiteral("Numéroteur téléphonique")};
    return titles;
}

void TVLTAPIDialer::SetMsgNoNumberToDial(const QString &value)
{
    m_msgNoNumberToDial = value.isEmpty() ? DefaultMsgNoNumberToDial : value;
}

void TVLTAPIDialer::SetMsgErrorLoadingDLL(const QString &value)
{
    m_msgErrorLoadingDLL = value.isEmpty() ? DefaultMsgErrorLoadingDLL : value;
}

void TVLTAPIDialer::DialNumber()
{
    if (m_phoneNumber.isEmpty())
        throw ETAPIDialerError(m_msgNoNumberToDial);

    // Held for the whole call: the entry point gets pointers into them.
    const QByteArray destAddress = ansi(m_phoneNumber);
    const QByteArray calledParty = ansi(m_partyToCall);
    // Messages are read now so that the error carries the text of this call.
    const QString loadError = m_msgErrorLoadingDLL;

    TelephonyBackend &tapi = *m_telephony;
    if (!tapi.Load(TapiLibraryName))
        throw ETAPIDialerError(loadError);

    // The library is never kept loaded past this call, whatever happens in it.
    struct Unloader
    {
        TelephonyBackend &t;
        ~Unloader()
        {
            try {
                t.Unload();
            } catch (...) {
            }
        }
    } unloader{tapi};

    if (!tapi.FindEntryPoint(TapiEntryPointName))
        throw ETAPIDialerError(loadError);
    // Every answer of the service looks the same to the caller.
    (void)tapi.RequestMakeCall(destAddress.constData(), "", calledParty.constData(), "");
}

void TVLTAPIDialer::ClosePhoneDialer() noexcept
{
    try {
        if (m_closer)
            m_closer->CloseFirstWindowTitled(PhoneDialerTitles());
    } catch (...) {
        // Ending the other application is a courtesy; it never fails a command.
    }
}

void TVLTAPIDialer::SetTelephonyBackend(std::shared_ptr<TelephonyBackend> backend)
{
    m_telephony = backend ? std::move(backend) : std::make_shared<NoTelephony>();
}

void TVLTAPIDialer::SetWindowCloser(std::shared_ptr<WindowCloser> closer)
{
    m_closer = closer ? std::move(closer) : std::make_shared<NoWindowCloser>();
}
