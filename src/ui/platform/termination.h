#pragma once
// SIGTERM, SIGHUP and SIGINT turned into a call on the event loop's thread,
// so that a kill from the system or the terminal closes the program as the
// user would, saving the book, instead of ending it on the spot.
#include <functional>

class QObject;

// Installs the signal handlers once; handler runs in context's thread for
// every signal received while context lives. Does nothing where there are no
// such signals.
void OnTerminationSignal(QObject *context, std::function<void()> handler);

class QWidget;

// What a termination signal does: marks the program as closing by signal
// (open questions give "not now"), closes the modal windows, then the main
// window, which saves the book as the user's close would.
void CloseForSignal(QWidget *mainWindow);
