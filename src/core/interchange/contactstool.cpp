// parlivre-contacts: contacts in and out of a book from the command line,
// through the same open-book object as the window, so that a book is read,
// sorted and saved (with its backup) exactly as the program does.
#include "core/interchange/csv.h"
#include "core/interchange/importbook.h"
#include "core/interchange/vcard.h"
#include "core/phonebook/bookfile.h"
#include "core/phonebook/cp1252.h"
#include "core/phonebook/openbook.h"
#include "core/sync/syncengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Exit codes, as the help text lists them; each command returns one of them, and main turns thrown
// errors into FileError.
enum Exit { Ok = 0, Usage = 1, FileError = 2, InUse = 3, ServerError = 7 };

const char HelpText[] =
    "Usage : parlivre-contacts COMMANDE ...\n"
    "Contacts d'un bottin Parlivre vers d'autres carnets d'adresses, et inversement.\n"
    "\n"
    "  parlivre-contacts importer FICHIER.vcf|FICHIER.csv BOTTIN.dat\n"
    "      Ajoute au bottin les contacts d'un fichier vCard (2.1, 3.0, 4.0) ou CSV\n"
    "      (Google Contacts, Outlook, ou une ligne d'en-tête « Nom;Téléphone;Remarque »).\n"
    "      Le bottin est créé s'il n'existe pas, trié et enregistré avec sa copie de\n"
    "      secours (.Bak) comme le fait Parlivre ; les notes des contacts deviennent\n"
    "      les notes des entrées. Un fichier illisible n'ajoute rien.\n"
    "  parlivre-contacts exporter BOTTIN.dat [--csv] [SORTIE]\n"
    "      Écrit les entrées du bottin et leurs notes en vCard 3.0 (ou en CSV aux\n"
    "      colonnes de Google Contacts avec --csv), en UTF-8, dans SORTIE ou sur la\n"
    "      sortie standard.\n"
    "  parlivre-contacts lister BOTTIN.dat\n"
    "      Affiche les entrées du bottin en UTF-8, une par ligne, dans l'ordre de la liste.\n"
    "  parlivre-contacts synchroniser BOTTIN.dat ADRESSE [--utilisateur NOM]\n"
    "                    [--mot-de-passe-fd N] [--creer] [--essai]\n"
    "      Synchronise le bottin avec un carnet d'adresses CardDAV (Nextcloud,\n"
    "      Radicale...) : ADRESSE est celle du serveur ou du carnet. Le mot de passe\n"
    "      est demandé sans écho, ou lu sur le descripteur N (scripts). --creer crée\n"
    "      le carnet « Parlivre » s'il n'y en a aucun ; --essai montre ce qui\n"
    "      changerait sans rien écrire.\n"
    "  parlivre-contacts --help\n"
    "      Affiche cette aide.\n"
    "\n"
    "Les chemins sont pris par rapport au dossier courant.\n"
    "Codes de retour : 0 réussite, 1 commande mal formée, 2 erreur de fichier,\n"
    "3 bottin ouvert par Parlivre, 7 serveur injoignable ou en erreur.\n";

// Raw bytes go to standard output unconverted: callers pass UTF-8 text or the exported file
// itself.
void out(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Every message goes to standard error with the program's prefix and a line end, so standard
// output carries only the requested data.
void err(const QString &message)
{
    const QByteArray bytes = (QStringLiteral("parlivre-contacts : ") + message + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// Reports a malformed command, points to the help and gives exit code 1.
int usage(const QString &message)
{
    err(message);
    err(QStringLiteral("« parlivre-contacts --help » décrit les commandes."));
    return Usage;
}

QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

// The absolute folder of a book, ending in '/', which each OpenBook here is built with.
QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath() + u'/';
}

// Opens an existing book as the window does; its warnings go to stderr.
void openExisting(OpenBook &book, const QString &path)
{
    // Checked before open, so that a missing book is reported by its own French message.
    if (!QFileInfo(path).isFile())
        throw EFileError(QStringLiteral("Le bottin « %1 » n'existe pas.").arg(QDir::toNativeSeparators(path)));
    book.open(path);
    for (const QString &warning : book.report().warnings)
        err(warning);
}

// Adds the contacts to the book, creating the book when it is not there; an existing book that the
// program holds open, or that was not read whole, is left untouched.
int importInto(const QString &contactsPath, const QString &bookPath)
{
    OpenBook book(folderOf(bookPath));
    const bool exists = QFileInfo::exists(bookPath);
    if (exists) {
        openExisting(book, bookPath);
        // A non-empty otherCopy is the message that the program has the book open; the import
        // stops before anything is planned, with exit code 3.
        if (!book.report().otherCopy.isEmpty()) {
            err(book.report().otherCopy);
            err(QStringLiteral("Le bottin « %1 » est ouvert dans Parlivre : fermez-le avant d'y importer des "
                               "contacts. Rien n'a été ajouté.")
                    .arg(QDir::toNativeSeparators(bookPath)));
            return InUse;
        }
        // keepsOriginal marks a book that was not read whole; it is refused here before anything
        // is planned or saved.
        if (book.keepsOriginal()) {
            err(QStringLiteral("Le bottin « %1 » n'a pas été lu en entier : il n'est pas modifié. Rien n'a été "
                               "ajouté.")
                    .arg(QDir::toNativeSeparators(bookPath)));
            return FileError;
        }
    }
    // The order matters: entries are planned and added, then the book is saved, and only after
    // that save has returned does FinishImport write the notes.
    ImportPlan plan = PlanImport(book, contactsPath);
    ApplyImport(book, plan);
    // An existing book is saved as at closing; a new one is written to bookPath with its backup.
    if (exists)
        book.save(OpenBook::SaveKind::Closing);
    else
        book.saveAs(bookPath); // the book and its backup, as at close
    const ImportReport report = FinishImport(book, plan); // the notes, once the entries are saved
    out(ImportSummary(contactsPath, report).toUtf8() + '\n');
    return Ok;
}

// Writes the book's entries as vCard, or as CSV when csv is set, to outPath, or to standard output
// when outPath is empty. Nameless entries are counted and reported on standard error after the
// output.
int exportFrom(const QString &bookPath, bool csv, const QString &outPath)
{
    OpenBook book(folderOf(bookPath));
    openExisting(book, bookPath);
    int skipped = 0;
    const QList<Contact> contacts = ExportContacts(book.lines(), book.dataDir(), &skipped);
    const QByteArray bytes = csv ? WriteCsv(contacts) : WriteVCard(contacts);
    if (outPath.isEmpty())
        out(bytes);
    else
        WriteWholeFile(absolute(outPath), bytes);
    if (skipped > 0)
        err(QStringLiteral("%1 entrée(s) sans nom n'ont pas été exportées.").arg(skipped));
    return Ok;
}

// Prints each line of the book in the order of book.lines(), decoded from Windows-1252 and sent as
// UTF-8.
int list(const QString &bookPath)
{
    OpenBook book(folderOf(bookPath));
    openExisting(book, bookPath);
    QByteArray text;
    for (const QByteArray &line : book.lines()) {
        QString entry = Cp1252::decode(line);
        // Trailing blanks are dropped, so that each printed line ends with its last character of
        // text; e.g. "abc   " prints "abc".
        while (entry.endsWith(u' '))
            entry.chop(1);
        text += entry.toUtf8() + '\n';
    }
    out(text);
    return Ok;
}

// The password: read from descriptor fd (to its first line end), else
// asked on the terminal without echo.
QString readPassword(int fd, const QString &user, const QString &host)
{
#ifdef Q_OS_UNIX
    // From a descriptor, bytes are read one at a time up to the first '\n' or the end of input;
    // the '\n' is not kept and nothing after it is read.
    QByteArray bytes;
    if (fd >= 0) {
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n')
            bytes += c;
        return QString::fromUtf8(bytes);
    }
    // With no terminal on standard input there is no one to ask, so it throws instead of waiting.
    if (!::isatty(STDIN_FILENO))
        throw Exception(QStringLiteral("Mot de passe attendu : lancez la commande dans un terminal, ou donnez "
                                       "--mot-de-passe-fd."));
    // The prompt goes to standard error, which keeps standard output for the summary.
    err(QStringLiteral("Mot de passe de %1 sur %2 : ").arg(user, host));
    // Echo is turned off for the read and the saved settings are put back afterwards; TCSAFLUSH
    // also drops any input typed before the change.
    termios old {};
    ::tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    char c;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        bytes += c;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    return QString::fromUtf8(bytes);
#else
    Q_UNUSED(fd);
    Q_UNUSED(user);
    Q_UNUSED(host);
    throw Exception(QStringLiteral("Donnez le mot de passe par --mot-de-passe-fd."));
#endif
}

// Parses the options, opens or creates the book, finds the address book on the server and runs
// SyncOpenBook; an ESyncError gives exit code 7.
int synchronise(QStringList args)
{
    // Flags are taken out wherever they stand, and a repeated flag counts once.
    const bool dryRun = args.removeAll(QStringLiteral("--essai")) > 0;
    const bool create = args.removeAll(QStringLiteral("--creer")) > 0;
    QString user;
    int fd = -1;
    for (qsizetype i = 0; i < args.size();) {
        if (args[i] == u"--utilisateur" || args[i] == u"--mot-de-passe-fd") {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("« %1 » attend une valeur.").arg(args[i]));
            if (args[i] == u"--utilisateur") {
                user = args[i + 1];
            } else {
                bool ok = false;
                fd = args[i + 1].toInt(&ok);
                // A descriptor number must parse as an integer from zero up; -1 stays the mark for
                // no descriptor.
                if (!ok || fd < 0)
                    return usage(QStringLiteral("« --mot-de-passe-fd » attend un numéro de descripteur."));
            }
            args.remove(i, 2);
        } else if (args[i].startsWith(u"--")) {
            return usage(QStringLiteral("option inconnue : « %1 ».").arg(args[i]));
        } else {
            ++i;
        }
    }
    if (args.size() != 2)
        return usage(QStringLiteral("« synchroniser » attend un bottin et l'adresse du serveur."));
    const QString bookPath = absolute(args[0]);
    const QUrl address = ServerUrl(args[1]);
    // Only http and https addresses that ServerUrl makes valid are accepted.
    if (!address.isValid() || (address.scheme() != u"https" && address.scheme() != u"http"))
        return usage(QStringLiteral("« %1 » n'est pas une adresse de serveur (https://...).").arg(args[1]));

    OpenBook book(folderOf(bookPath));
    if (QFileInfo::exists(bookPath)) {
        openExisting(book, bookPath);
        if (!book.report().otherCopy.isEmpty()) {
            err(book.report().otherCopy);
            err(QStringLiteral("Le bottin « %1 » est ouvert dans Parlivre : synchronisez-le depuis Parlivre, ou "
                               "fermez-le. Rien n'a été changé.")
                    .arg(QDir::toNativeSeparators(bookPath)));
            return InUse;
        }
        if (book.keepsOriginal()) {
            err(QStringLiteral("Le bottin « %1 » n'a pas été lu en entier : il n'est pas synchronisé.")
                    .arg(QDir::toNativeSeparators(bookPath)));
            return FileError;
        }
    } else {
        // A missing book is opened at its path and saved at once, so the synchronisation starts
        // from a book file.
        book.open(bookPath);
        book.saveAs(bookPath);
    }
    // Without --utilisateur, the user recorded in the book's sync state is used.
    if (user.isEmpty())
        user = SyncState::load(SyncState::pathFor(bookPath)).user;
    DavClient client;
    // With no user at all, no credentials are set and no password is asked. The password is read
    // before the try block, so its errors reach main and give exit code 2, not 7.
    if (!user.isEmpty())
        client.setCredentials(user, readPassword(fd, user, address.host()));
    try {
        SyncOptions options;
        // A trial passes false for creation, even with --creer.
        options.collection = FindAddressBook(client, address, create && !dryRun);
        options.dryRun = dryRun;
        const SyncSummary summary = SyncOpenBook(book, client, options, OpenBook::SaveKind::Closing);
        // The user is stored in the sync state only after a real run, and the state file is
        // rewritten only when the user has changed.
        if (!dryRun && !user.isEmpty()) {
            const QString statePath = SyncState::pathFor(bookPath);
            SyncState state = SyncState::load(statePath);
            if (state.user != user) {
                state.user = user;
                state.save(statePath);
            }
        }
        out(summary.text(dryRun).toUtf8() + '\n');
    } catch (const ESyncError &e) {
        err(e.message());
        err(QStringLiteral("Le bottin n'a pas été changé ; la prochaine synchronisation reprendra le travail."));
        return ServerError;
    }
    return Ok;
}

// Dispatches on the first argument; each command checks its argument count and hands absolute
// paths to its worker.
int run(const QStringList &args)
{
    if (args.isEmpty())
        return usage(QStringLiteral("commande manquante."));
    const QString command = args.first();
    if (command == u"--help" || command == u"-h" || command == u"aide") {
        out(HelpText);
        return Ok;
    }
    if (command == u"importer") {
        if (args.size() != 3)
            return usage(QStringLiteral("« importer » attend un fichier de contacts et un bottin."));
        // The name is checked before any file is touched, against the same extensions that
        // ReadContactsFile takes.
        if (!IsContactsFileName(args[1]))
            return usage(QStringLiteral("« %1 » n'est pas un fichier de contacts (.vcf ou .csv).").arg(args[1]));
        return importInto(absolute(args[1]), absolute(args[2]));
    }
    if (command == u"exporter") {
        QStringList rest = args.mid(1);
        // --csv may stand anywhere after the command; the book is the first argument left, and the
        // output file, when present, is the second.
        const bool csv = rest.removeAll(QStringLiteral("--csv")) > 0;
        if (rest.isEmpty() || rest.size() > 2)
            return usage(QStringLiteral("« exporter » attend un bottin et, au choix, un fichier de sortie."));
        return exportFrom(absolute(rest[0]), csv, rest.value(1));
    }
    if (command == u"lister") {
        if (args.size() != 2)
            return usage(QStringLiteral("« lister » attend un bottin."));
        return list(absolute(args[1]));
    }
    if (command == u"synchroniser")
        return synchronise(args.mid(1));
    return usage(QStringLiteral("commande inconnue : « %1 ».").arg(command));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Every Exception or std::exception thrown by a command is printed on standard error and gives
    // exit code 2.
    try {
        return run(app.arguments().mid(1));
    } catch (const Exception &e) {
        err(e.message());
        return FileError;
    } catch (const std::exception &e) {
        err(QString::fromLocal8Bit(e.what()));
        return FileError;
    }
}
