#pragma once
// Errors raised by commands. They travel up to the error reporter that guards
// every event handler; none ever crosses Qt's event loop.
#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception
{
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A file could not be read, written, renamed or removed. The message is French
// and names the file and the system's reason.
class EFileError : public Exception
{
public:
    using Exception::Exception;
};

// A command stopped by the user's own answer: it ends there, and the reporter
// shows nothing.
class EAbort : public Exception
{
public:
    EAbort() : Exception(QString()) {}
};
