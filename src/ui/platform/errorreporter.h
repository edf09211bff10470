#pragma once
// The application's error reporter: every handler runs inside Guard, which
// catches what the command raised and shows it in the error box, so that no
// exception crosses the event loop. The command stops where it failed; the
// program goes on.
#include <QString>
#include <exception>

class QWidget;

// The message with a "." added when its last character sorts after "." in
// character-code order.
QString ReporterText(const QString &message);

// Shows the error box (stop icon, caption "Parlivre", OK) for message.
void ReportError(const QString &message);

// Runs f; any exception is reported. Returns false when one was.
template <typename F>
bool Guard(F &&f) noexcept;

void ReportCurrentException() noexcept;

template <typename F>
bool Guard(F &&f) noexcept
{
    try {
        f();
        return true;
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}
