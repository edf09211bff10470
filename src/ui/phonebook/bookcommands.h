#pragma once
// "Utiliser un autre bottin" and "Créer un nouveau bottin", on an open book.
// Both save the book being left, with its backup, before anything else
// changes: when that fails, the same book stays open. The open dialog is
// Qt's own file dialog (object name "OpenDialog", a child of parent, kept
// between uses), the name dialog a text input dialog ("CreateDialog").
#include "core/phonebook/openbook.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

enum class SwitchOutcome {
    Cancelled, // the dialog was cancelled: nothing written
    Opened,    // a book was read: the chosen one, or after a failed read the one left
    Stopped,   // the book being left could not be saved: the command stops there
};

// Saves book and opens the file the user chooses; errors of the save or the
// read reach the reporter (after a failed read the book that was left is
// open again).
SwitchOutcome UseOtherBook(QWidget *parent, OpenBook &book);

// Asks for a name until it is usable, then saves book and starts an empty
// book under that name in the data folder. A name is taken when a file of
// that name, in any letter case, is in the folder, and for the open book
// while its list holds entries (they would be replaced by an empty book).
// Returns false, with nothing changed, when the dialog was cancelled. A
// second copy of the program on the new book is told as at opening.
bool CreateNewBook(QWidget *parent, OpenBook &book);

// Tells the user what opening the book found: the warnings, a second copy of
// the program on it, entries saved beside it in an earlier session (offered
// to open), a recovery copy newer than it and a backup fuller than it
// (offered back, added to the list). "Non" is remembered: the same question
// does not come back for the same file; closing a box without answer asks
// again next time.
void ReportOpenedBook(QWidget *parent, OpenBook &book);

// Runs step, an operation of book that saves it (save, switchTo, create) and
// returns the French message of that save. When the file changed on disk
// since it was read, asks whether to save the list beside it, and if so does
// and runs step again; returns false when the user declines (nothing
// written). When only the book's backup could not be written, asks the way
// on (AskAfterFailedSave); going on without it runs step again, the folder
// remembered by book for the session. Messages about where the list went are
// shown over parent. Throws what step throws otherwise.
bool RunSavingStep(QWidget *parent, OpenBook &book, const std::function<QString()> &step);

// What the user chose after the book could not be saved (at close, or when
// leaving it for another).
enum class SaveFailureChoice { Retry, SaveElsewhere, QuitWithoutSaving, GoOnWithoutBackup, Stay };
enum class SaveFailureMoment { Closing, Leaving };

// Shows error (stop icon, caption "Parlivre") with the ways on. When the
// book could not be written: "Réessayer" (default), "Enregistrer sous…",
// "Quitter sans enregistrer" (confirmed by a second question; a No gives
// Stay) and "Annuler" (Escape, Stay). When bookWritten names the book
// already written (only its backup failed), the box says so and names the
// backup; its default is "Fermer sans copie de sauvegarde" (at close) or
// "Continuer sans copie de sauvegarde" (leaving the book), which gives
// GoOnWithoutBackup, with "Réessayer", "Enregistrer sous…" and "Annuler".
SaveFailureChoice AskAfterFailedSave(QWidget *parent, const QString &error, const QString &bookWritten = {},
                                     SaveFailureMoment moment = SaveFailureMoment::Closing);

// What the user chose at close when another program changed the book.
enum class ChangedBookChoice { SaveBeside, QuitWithoutSaving, Stay };

// Shows changed with "Enregistrer à côté" (default; beside names the file),
// "Quitter sans enregistrer" (confirmed by a second question saying what is
// lost, whose default is No; a No gives Stay) and "Annuler" (Escape, Stay).
ChangedBookChoice AskAfterChangedBook(QWidget *parent, const QString &changed, const QString &beside);

// Asks for another file in a save dialog and writes the list (and its backup
// when not empty) there; it becomes the open book. Returns false when
// cancelled. Throws EFileError.
bool SaveBookElsewhere(QWidget *parent, OpenBook &book);
