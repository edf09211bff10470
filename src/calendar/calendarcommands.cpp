// Opening calendar windows from the main window.
#include "app/dial.h"
#include "calendar/calendri.h"

#include <QCoreApplication>

void TMainForm::PopUpCalendarClick()
{
    // A further, independent window at each choice, parented to no window so
    // that it neither follows nor blocks the main window; it closes with the
    // main window, so none outlives the program.
    auto *calendar = new TCalendrier(nullptr);
    connect(this, &QObject::destroyed, calendar, &QWidget::close);
    connect(qApp, &QCoreApplication::aboutToQuit, calendar, &QWidget::close);
    calendar->show();
}
