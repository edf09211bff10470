#pragma once
// The program's message boxes. Buttons read "Oui"/"Non"/"OK" whether or not
// Qt's French translations are installed.
#include <QString>

class QWidget;

enum class Answer { Yes, No, Closed };

// Set once a termination signal asks the program to close: a question open
// then (or asked afterwards) gives Closed, "not now", never a Yes or a No the
// user did not give.
void SetClosingBySignal(bool closing);
bool ClosingBySignal();

// The window shown while the program starts (the splash, which stays on
// top). While it is visible, a box with no visible parent is shown above it
// and takes the keyboard focus, so that a start-up question is never hidden
// under it. nullptr when start-up is over.
void SetStartupWindow(QWidget *window);

// F1 in window shows the help at section (an id of the help document)
// instead of its contents page.
void SetHelpSection(QWidget *window, const QString &section);
QString HelpSection(const QWidget *window);

// Question box: question icon, title "Confirmation", Yes (default unless
// defaultAnswer is No) and No; Escape answers No; closing the box without an
// answer gives Closed. A question whose Yes discards entries defaults to No.
Answer ConfirmYesNo(QWidget *parent, const QString &text, Answer defaultAnswer = Answer::Yes);

// Information box with a single OK button, captioned with the application title.
void ShowInformation(QWidget *parent, const QString &text);

// Error box: stop icon, caption "Parlivre", OK. The text is shown as given.
void ShowErrorBox(QWidget *parent, const QString &text);
