#pragma once
// Opening a calendar window.
class QObject;

// A further, independent calendar window at each call, parented to no window
// so that it neither follows nor blocks owner; it closes when owner is
// destroyed or the application quits.
void OpenCalendar(QObject *owner);
