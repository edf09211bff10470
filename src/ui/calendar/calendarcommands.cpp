/*
 * Opens a parentless calendar window that closes itself, and is then freed on close, when owner is
 * destroyed or the application quits.
 */
#include "ui/calendar/calendarcommands.h"

#include "ui/calendar/calendri.h"

#include <QCoreApplication>

void OpenCalendar(QObject *owner)
{
    auto *calendar = new TCalendrier(nullptr);
    QObject::connect(owner, &QObject::destroyed, calendar, &QWidget::close);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, calendar, &QWidget::close);
    calendar->show();
}
