// Unix desktops: the call is handed to the call manager registered for tel:
// URIs. The handler is looked up as the XDG MIME applications rules say and
// started from its desktop entry without a shell, so nothing in the number
// can change the command: it only ever is one percent-encoded argument.
#include "ui/dialer/telephony.h"

#include <QProcess>

namespace {

const QString TelHandlerType = QStringLiteral("x-scheme-handler/tel");

class XdgTelephony final : public TelephonyBackend
{
public:
    bool Load(const char *) override
    {
        m_handler = FindDefaultHandler(TelHandlerType);
        return !m_handler.path.isEmpty();
    }

    bool FindEntryPoint(const char *) override { return !m_handler.path.isEmpty(); }

    long RequestMakeCall(const char *destAddress, const char *, const char *, const char *) override
    {
        const QString uri = TelUri(QString::fromLocal8Bit(destAddress));
        if (m_handler.exec.isEmpty()) {
            // An entry started through D-Bus only: the desktop's opener knows how.
            return QProcess::startDetached(QStringLiteral("xdg-open"), {uri}) ? 0 : -1;
        }
        QStringList args = ExecArguments(m_handler.exec, uri);
        if (args.isEmpty())
            return -1;
        const QString program = args.takeFirst();
        return QProcess::startDetached(program, args) ? 0 : -1;
    }

    void Unload() override { m_handler = {}; }

private:
    DesktopHandler m_handler;
};

} // namespace

std::shared_ptr<TelephonyBackend> CreateSystemTelephony()
{
    return std::make_shared<XdgTelephony>();
}

