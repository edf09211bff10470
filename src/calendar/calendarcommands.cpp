// Opening calendar windows from the main window.
#include "app/dial.h"
#include "calendar/calendri.h"

#include <QCoreApplication>

void TMainForm::PopUpCalendarClick()
{
    // A further, independent window at each choice, owned by no window: it
    // outlives nothing but the program, so it closes when the main window goes.
    auto *calendar = new TCalendrier(nullptr);
    connect(this, &QObject::destroyed, calendar, &QWidget::close);
    connect(qApp, &QCoreApplication::aboutToQuit, calendar, &QWidget::close);
    calendar->show();
}
