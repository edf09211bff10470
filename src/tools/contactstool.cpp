// parlivre-contacts: contacts in and out of a book from the command line,
// through the same open-book object as the window, so that a book is read,
// sorted and saved (with its backup) exactly as the program does.
#include "core/interchange/bookcontacts.h"
#include "core/interchange/contacts.h"
#include "core/interchange/csv.h"
#include "core/interchange/importbook.h"
#include "core/files/fileio.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/openbook.h"
#include "core/sync/syncengine.h"
#include "core/files/paths.h"
#ifdef PARLIVRE_SECRET_STORE
#include "secrets/secretstore.h"
#endif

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

// The process exit codes, as the help text lists them; run and main return these values.
enum Exit {
    Ok = 0,
    Usage = 1,
    FileError = 2,
    InUse = 3,
    NothingAdded = 4,
    SomeLeftOut = 5,
    WouldAsk = 6,
    ServerError = 7,
    MassDeletion = 8,
};

// Printed as it stands by run for --help, -h or aide.
const char HelpText[] =
    "Usage : parlivre-contacts COMMANDE ...\n"
    "Contacts d'un bottin Parlivre vers d'autres carnets d'adresses, et inversement.\n"
    "\n"
    "  parlivre-contacts importer [--essai] [--forcer] FICHIER.vcf|FICHIER.csv|- BOTTIN.dat\n"
    "      Ajoute au bottin les contacts d'un fichier vCard (2.1, 3.0, 4.0) ou CSV\n"
    "      (Google Contacts, Outlook, ou une ligne d'en-tête « Nom;Téléphone;Remarque »),\n"
    "      ou de l'entrée standard avec « - ».\n"
    "      Le bottin est créé s'il n'existe pas, trié et enregistré avec sa copie de\n"
    "      secours (.Bak) comme le fait Parlivre ; les notes des contacts deviennent\n"
    "      les notes des entrées. Un fichier illisible n'ajoute rien ; une fiche\n"
    "      illisible est laissée de côté et les autres sont ajoutées.\n"
    "      --essai : affiche le résumé de l'importation sans rien écrire.\n"
    "      Là où Parlivre poserait une question à l'ouverture du bottin (copie de\n"
    "      sauvegarde plus complète, numéros gardés d'une session précédente ou\n"
    "      enregistrés à côté), rien n'est ajouté (code 6) ; --forcer importe quand\n"
    "      même, sans jamais remplacer la copie de sauvegarde par moins qu'elle.\n"
    "  parlivre-contacts exporter BOTTIN.dat [--csv] [--vcard4] [--sans-bom] [SORTIE]\n"
    "      Écrit les entrées du bottin et leurs notes en vCard 3.0, une fiche par\n"
    "      personne (ou en vCard 4.0 avec --vcard4, ou en CSV aux colonnes de Google\n"
    "      Contacts avec --csv), en UTF-8, dans SORTIE ou sur la sortie standard.\n"
    "      Le CSV commence par une marque d'ordre des octets UTF-8, que Excel attend ;\n"
    "      --sans-bom l'omet.\n"
    "  parlivre-contacts lister [--tsv] BOTTIN.dat\n"
    "      Affiche les entrées du bottin en UTF-8, une par ligne, dans l'ordre de la liste ;\n"
    "      avec --tsv : nom, remarque et numéro séparés par des tabulations.\n"
    "  parlivre-contacts synchroniser BOTTIN.dat ADRESSE [--utilisateur NOM]\n"
    "                    [--carnet NOM-OU-ADRESSE] [--mot-de-passe-fd N] [--creer]\n"
    "                    [--certificat EMPREINTE] [--essai] [--forcer]\n"
    "                    [--accepter-suppressions]\n"
    "      Synchronise le bottin avec un carnet d'adresses CardDAV (Nextcloud,\n"
    "      Radicale...) : ADRESSE est celle du serveur ou du carnet. Quand le\n"
    "      serveur a plusieurs carnets, --carnet choisit le sien par son nom ou son\n"
    "      adresse (sans --carnet, celui de la dernière synchronisation) ; s'il\n"
    "      manque, les carnets trouvés sont affichés (code 1). Le mot de passe\n"
    "      est celui que Parlivre a rangé dans le trousseau du bureau ; sinon il est\n"
    "      lu sur le descripteur N (scripts), ou demandé sans écho. --creer crée\n"
    "      le carnet « Parlivre » s'il n'y en a aucun (ou avec --carnet Parlivre,\n"
    "      s'il n'existe pas) ; --essai montre ce qui changerait sans rien écrire.\n"
    "      Un certificat https que le système ne reconnaît pas arrête la\n"
    "      synchronisation en montrant son empreinte SHA-256 ; --certificat\n"
    "      EMPREINTE fait confiance à ce certificat-là pour ce bottin (retenu ; un\n"
    "      autre certificat est de nouveau refusé).\n"
    "      Une synchronisation qui supprimerait toutes les personnes d'un côté (le\n"
    "      bottin ou le carnet d'adresses), ou plus de la moitié d'un côté qui en a\n"
    "      au moins 10, ne supprime rien et s'arrête (code 8) en disant combien et\n"
    "      de quel côté ; --accepter-suppressions la fait quand même. Comme pour\n"
    "      « importer », un bottin sur lequel Parlivre poserait une question à\n"
    "      l'ouverture n'est pas synchronisé (code 6) ; --forcer le synchronise\n"
    "      quand même. Les personnes supprimées du bottin sont gardées, avec\n"
    "      leurs notes, dans un fichier vCard du dossier d'état de Parlivre\n"
    "      (~/.local/state/parlivre/), que le résumé nomme.\n"
    "  parlivre-contacts --help\n"
    "      Affiche cette aide.\n"
    "\n"
    "Les chemins sont pris par rapport au dossier courant. L'outil installé\n"
    "(/usr/bin/parlivre-contacts) cherche un bottin nommé sans dossier qui n'est\n"
    "pas dans le dossier courant dans le dossier des bottins de Parlivre :\n"
    "$PARLIVRE_HOME s'il est défini, sinon ~/Parlivre.\n"
    "Codes de retour : 0 réussite, 1 commande mal formée (ou carnet d'adresses à\n"
    "choisir), 2 erreur de fichier, 3 bottin ouvert par Parlivre, 4 importation\n"
    "qui n'a rien ajouté, 5 importation dont des contacts ont été laissés de côté\n"
    "(illisibles, sans nom, numéro trop long, bottin plein), 6 question en attente\n"
    "(voir --forcer), 7 serveur de synchronisation injoignable ou en erreur\n"
    "(certificat non reconnu compris), 8 synchronisation arrêtée avant des\n"
    "suppressions en masse (voir --accepter-suppressions).\n";

void out(const QByteArray &bytes)
{
    // Raw bytes with no conversion; every caller hands UTF-8.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void err(const QString &message)
{
    // Each message gets the tool's name in front and its own line end, and goes to stderr in
    // UTF-8.
    const QByteArray bytes = (QStringLiteral("parlivre-contacts : ") + message + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// Always returns Usage, so a command can end with return usage(...).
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

// A book named on the command line (ToolBookPath: as written from the
// current folder; an installed tool finds a bare name in the books' folder).
// A command that creates the book creates the books' folder too.
QString bookArgument(const QString &name, bool creates)
{
    const ProgramFolders folders = CurrentProgramFolders();
    const QString path = ToolBookPath(name, QDir::currentPath(), folders);
    // Only an installed tool creating a book inside the books' folder makes that folder; an empty
    // problem means it exists or was made, otherwise the command stops with a file error.
    if (creates && folders.installed && path.startsWith(folders.dataDir)) {
        const QString problem = MakeDataFolder(folders.dataDir);
        if (!problem.isEmpty())
            throw EFileError(problem);
    }
    return path;
}

QString folderOf(const QString &path)
{
    // The book's folder with a trailing slash, as OpenBook is built with.
    return QFileInfo(path).absolutePath() + u'/';
}

// Opens an existing book as the window does; its warnings go to stderr.
void openExisting(OpenBook &book, const QString &path)
{
    const QFileInfo info(path);
    // A dangling symbolic link does not exist for QFileInfo but is a link, so it goes on to the
    // next check and is reported as not an ordinary file rather than as missing.
    if (!info.exists() && !info.isSymLink())
        throw EFileError(QStringLiteral("Le bottin « %1 » n'existe pas.").arg(QDir::toNativeSeparators(path)));
    // A folder, a pipe, a device: said as it is, never read.
    if (!info.isFile())
        throw EFileError(QStringLiteral("Le bottin « %1 » n'est pas un fichier ordinaire.")
                             .arg(QDir::toNativeSeparators(path)));
    // A fuller backup stays where it is: the window's next start offers it
    // back, which the tool cannot do.
    book.setBackupFollows(false);
    // Set before open so the opening leaves a fuller backup in place.
    book.open(path);
    for (const QString &warning : book.report().warnings)
        err(warning);
}

// The questions the window asks at opening before anything else (a fuller
// backup, a recovery copy, entries saved beside): the tool does not answer
// them for the user.
QStringList openingQuestions(const OpenBook &book, const QString &bookPath, bool exists)
{
    // Each entry is one sentence fragment; callers join them with " ; " into a single refusal
    // message.
    QStringList questions;
    // The backup question counts only for a book that existed; a negative count means there is
    // nothing to raise.
    if (exists && book.report().backupLines >= 0)
        questions << QStringLiteral("sa copie de sauvegarde « %1 » contient %2 numéro(s), le bottin "
                                    "seulement %3 : il a peut-être été vidé ou abîmé")
                         .arg(QDir::toNativeSeparators(BackupName(bookPath)))
                         .arg(FrenchCount(book.report().backupLines), FrenchCount(book.count()));
    if (book.report().recoveryLines >= 0)
        questions << QStringLiteral("des numéros tapés lors d'une session précédente sont gardés dans « %1 »")
                         .arg(QDir::toNativeSeparators(book.report().recoveryFile));
    if (!book.report().besideFile.isEmpty())
        questions << QStringLiteral("des numéros tapés pour lui ont été enregistrés dans « %1 »")
                         .arg(QDir::toNativeSeparators(book.report().besideFile));
    return questions;
}

int importInto(const QString &contactsPath, const QString &bookPath, bool trial, bool force)
{
    // "-" alone means stdin; any other name was already made absolute by run.
    const bool fromStdin = contactsPath == u"-";
    QByteArray input;
    if (fromStdin) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            throw EFileError(QStringLiteral("L'entrée standard ne peut pas être lue."));
        // One octet past the limit is enough to refuse.
        input = in.read(MaxContactsFileBytes + 1);
    }
    const QString shownName = fromStdin ? QStringLiteral("entrée standard") : contactsPath;
    // Built for a missing book too; only an existing book is opened here.
    OpenBook book(folderOf(bookPath));
    const bool exists = QFileInfo::exists(bookPath);
    if (exists) {
        openExisting(book, bookPath);
        // A trial writes nothing, so it goes on despite another copy or a partly read book and
        // only shows its summary.
        if (!book.report().otherCopy.isEmpty() && !trial) {
            err(book.report().otherCopy);
            err(QStringLiteral("Le bottin « %1 » est ouvert dans Parlivre : fermez-le avant d'y importer des "
                               "contacts. Rien n'a été ajouté.")
                    .arg(QDir::toNativeSeparators(bookPath)));
            return InUse;
        }
        if (book.keepsOriginal() && !trial) {
            err(QStringLiteral("Le bottin « %1 » n'a pas été lu en entier : il n'est pas modifié. Rien n'a été "
                               "ajouté.")
                    .arg(QDir::toNativeSeparators(bookPath)));
            return FileError;
        }
    }
    // Where the window would ask before anything else, the tool asks for
    // --forcer instead of answering for the user.
    const QStringList questions = openingQuestions(book, bookPath, exists);
    // A trial also goes on past the questions, since it answers none of them.
    if (!questions.isEmpty() && !force && !trial) {
        err(QStringLiteral("Le bottin « %1 » n'est pas modifié : %2. Ouvrez-le dans Parlivre pour choisir, ou "
                           "relancez avec --forcer. Rien n'a été ajouté.")
                .arg(QDir::toNativeSeparators(bookPath), questions.join(QStringLiteral(" ; "))));
        return WouldAsk;
    }
    // Notes of an earlier import killed between its book and its notes.
    if (!trial && exists)
        CompletePendingImport(book);
    // Planning only: nothing is written until ApplyImport.
    ImportPlan plan = fromStdin ? PlanImportData(book, input, shownName) : PlanImport(book, contactsPath);
    ImportReport report;
    if (trial) {
        report = plan.report;
    } else {
        // The book's path is given only for a new book; an existing one is passed an empty string.
        ApplyImport(book, plan, exists ? QString() : bookPath);
        if (exists) {
            try {
                book.save(OpenBook::SaveKind::Closing);
            } catch (const EFileError &e) {
                // The book holds the contacts; only its backup failed.
                if (book.hasUnsavedEdits())
                    throw;
                err(e.message());
                err(QStringLiteral("Les contacts sont ajoutés au bottin « %1 » ; seule sa copie de sauvegarde n'a pas "
                                   "pu être écrite.")
                        .arg(QDir::toNativeSeparators(bookPath)));
            }
        } else {
            // A new book has no file yet, so it is written with saveAs rather than save.
            book.saveAs(bookPath); // the book and its backup, as at close
        }
        // Its report replaces the plan's, so the summary counts what was really added.
        report = FinishImport(book, plan); // the notes, once the entries are saved
    }
    QString summary = ImportSummary(shownName, report);
    if (trial)
        summary = QStringLiteral("Essai : rien n'a été écrit.\n") + summary;
    out(summary.toUtf8() + '\n');
    // Left-out contacts take precedence: an import that added nothing and left cards out returns
    // SomeLeftOut, not NothingAdded.
    if (!report.leftOut.isEmpty() || !report.skippedCards.isEmpty())
        return SomeLeftOut;
    return report.added == 0 ? NothingAdded : Ok;
}

int exportFrom(const QString &bookPath, ExportFormat format, bool bom, const QString &outPath)
{
    OpenBook book(folderOf(bookPath));
    openExisting(book, bookPath);
    // ExportBook counts the entries it passed over here; each one found is reported on stderr
    // after the output.
    int skipped = 0;
    const QByteArray bytes =
        ExportBook(book.lines(), book.dataDir(), QFileInfo(bookPath).fileName(), format, bom, &skipped);
    // No output path (rest.value(1) gives an empty string) writes to stdout.
    if (outPath.isEmpty())
        out(bytes);
    else
        WriteWholeFile(absolute(outPath), bytes);
    if (skipped > 0)
        err(QStringLiteral("%1 entrée(s) sans nom n'ont pas été exportées.").arg(skipped));
    return Ok;
}

int list(const QString &bookPath, bool tsv)
{
    OpenBook book(folderOf(bookPath));
    openExisting(book, bookPath);
    QByteArray text;
    for (const QByteArray &line : book.lines()) {
        QString entry;
        if (tsv) {
            // Tabs cannot be in a field (the book keeps no control character
            // there); one is made a blank all the same.
            const auto clean = [](QString f) { return f.replace(u'\t', u' '); };
            entry = clean(Cp1252::decode(EntryName(line))) + u'\t' + clean(Cp1252::decode(EntryRemark(line))) + u'\t'
                    + clean(Cp1252::decode(EntryNumber(line)));
        } else {
            // The plain listing prints the whole stored line, decoded from CP1252.
            entry = Cp1252::decode(line);
            // Trailing blanks are dropped, so "Dupont   " prints "Dupont".
            while (entry.endsWith(u' '))
                entry.chop(1);
        }
        text += entry.toUtf8() + '\n';
    }
    out(text);
    return Ok;
}

// Takes the given options out of args; an option of the command line that
// is not one of them is named in the error.
bool takeOptions(QStringList &args, const QStringList &known, QStringList *given, QString *unknown)
{
    // The index advances only past a kept argument, since removeAt shifts the rest down;
    // ["--essai", "a.vcf", "b.dat"] leaves ["a.vcf", "b.dat"] with "--essai" given.
    for (qsizetype i = 0; i < args.size();) {
        const QString &a = args[i];
        // Only a double dash marks an option, so "-" for stdin stays a positional argument.
        if (a.startsWith(u"--")) {
            // The first unknown option stops the scan; args may then be only partly cleared, and
            // the caller reports usage.
            if (!known.contains(a)) {
                *unknown = a;
                return false;
            }
            *given << a;
            args.removeAt(i);
        } else {
            ++i;
        }
    }
    return true;
}


// The password: read from descriptor fd (to its first line end), else
// asked on the terminal without echo.
QString readPassword(int fd, const QString &user, const QString &host)
{
#ifdef Q_OS_UNIX
    QByteArray bytes;
    if (fd >= 0) {
        char c;
        // One byte at a time up to the first line end or end of file, so nothing past that line is
        // taken from the descriptor; the line end is not kept.
        while (::read(fd, &c, 1) == 1 && c != '\n')
            bytes += c;
        return QString::fromUtf8(bytes);
    }
    // With no descriptor and stdin not a terminal there is nobody to ask; the exception ends the
    // tool through main with code 2.
    if (!::isatty(STDIN_FILENO))
        throw Exception(QStringLiteral("Mot de passe attendu : lancez la commande dans un terminal, ou donnez "
                                       "--mot-de-passe-fd."));
    err(QStringLiteral("Mot de passe de %1 sur %2 : ").arg(user, host));
    // Echo is turned off for the typing and the old settings are put back afterwards; TCSAFLUSH
    // drops input typed before the prompt.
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
    // Outside Unix no password is read here, whether or not a descriptor was given.
    Q_UNUSED(fd);
    Q_UNUSED(user);
    Q_UNUSED(host);
    throw Exception(QStringLiteral("Donnez le mot de passe par --mot-de-passe-fd."));
#endif
}

int synchronise(QStringList args)
{
    // removeAll takes every occurrence out, so a repeated flag counts once, wherever it appears
    // among the arguments.
    const bool dryRun = args.removeAll(QStringLiteral("--essai")) > 0;
    const bool create = args.removeAll(QStringLiteral("--creer")) > 0;
    const bool force = args.removeAll(QStringLiteral("--forcer")) > 0;
    const bool acceptDeletions = args.removeAll(QStringLiteral("--accepter-suppressions")) > 0;
    QString user, wanted, certificate;
    int fd = -1;
    // Options with a value are taken next, each with the argument after it, even when that
    // argument starts with "--".
    for (qsizetype i = 0; i < args.size();) {
        if (args[i] == u"--utilisateur" || args[i] == u"--mot-de-passe-fd" || args[i] == u"--carnet"
            || args[i] == u"--certificat") {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("« %1 » attend une valeur.").arg(args[i]));
            if (args[i] == u"--utilisateur") {
                user = args[i + 1];
            } else if (args[i] == u"--carnet") {
                wanted = args[i + 1];
            } else if (args[i] == u"--certificat") {
                // An empty result means the text is not a fingerprint that NormalFingerprint
                // accepts.
                certificate = DavClient::NormalFingerprint(args[i + 1]);
                if (certificate.isEmpty())
                    return usage(QStringLiteral("« --certificat » attend l'empreinte SHA-256 du certificat (64 chiffres "
                                                "hexadécimaux, comme le message d'erreur la montre)."));
            } else {
                bool ok = false;
                fd = args[i + 1].toInt(&ok);
                // toInt must parse and the number be zero or more; a negative value is refused
                // here because -1 means no descriptor in readPassword.
                if (!ok || fd < 0)
                    return usage(QStringLiteral("« --mot-de-passe-fd » attend un numéro de descripteur."));
            }
            // The option and its value go together, and i stays put because both are removed.
            args.remove(i, 2);
        } else if (args[i].startsWith(u"--")) {
            return usage(QStringLiteral("option inconnue : « %1 ».").arg(args[i]));
        } else {
            ++i;
        }
    }
    // Once every option is out, exactly the book and the address must remain.
    if (args.size() != 2)
        return usage(QStringLiteral("« synchroniser » attend un bottin et l'adresse du serveur."));
    // Synchronising may create the book, so the books' folder may be created too.
    const QString bookPath = bookArgument(args[0], true);
    const QUrl address = ServerUrl(args[1]);
    // Only http and https addresses that parse are taken; anything else is a usage error.
    if (!address.isValid() || (address.scheme() != u"https" && address.scheme() != u"http"))
        return usage(QStringLiteral("« %1 » n'est pas une adresse de serveur (https://...).").arg(args[1]));

    OpenBook book(folderOf(bookPath));
    // An existing book meets the same refusals as import, with no trial exception: in use (3),
    // partly read (2), pending questions without --forcer (6).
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
        // A book the window would question at opening (emptied beside a
        // fuller backup...) is never the source of deletions on the server.
        const QStringList questions = openingQuestions(book, bookPath, true);
        if (!questions.isEmpty() && !force) {
            err(QStringLiteral("Le bottin « %1 » n'est pas synchronisé : %2. Ouvrez-le dans Parlivre pour choisir, "
                               "ou relancez avec --forcer. Rien n'a été changé.")
                    .arg(QDir::toNativeSeparators(bookPath), questions.join(QStringLiteral(" ; "))));
            return WouldAsk;
        }
    } else {
        // A missing book is opened at its path and written at once, so it exists on disk before
        // any server work.
        book.open(bookPath);
        book.saveAs(bookPath);
    }
    // The state saved beside the book after an earlier synchronisation gives the default user,
    // certificate and address book.
    const SyncState last = SyncState::load(SyncState::pathFor(bookPath));
    if (user.isEmpty())
        user = last.user;
    DavClient client;
    // The certificate accepted now, else the one accepted before.
    client.setTrustedCertificate(certificate.isEmpty() ? last.certificate : certificate);
    bool fromStore = false;
    // With no user given or remembered, no credentials are set and no password is asked for.
    if (!user.isEmpty()) {
        QString password;
#ifdef PARLIVRE_SECRET_STORE
        // The entry the window keeps; else the descriptor or the terminal.
        const SecretStore::Lookup stored = SecretStore::lookup(SecretStore::account(user, address.host()));
        if (stored.status == SecretStore::Lookup::Found) {
            password = stored.password;
            fromStore = true;
        } else if (stored.status == SecretStore::Lookup::Unavailable) {
            err(QStringLiteral("Le trousseau de mots de passe du bureau n'est pas disponible (%1) : le mot de passe "
                               "%2.")
                    .arg(stored.problem, fd >= 0 ? QStringLiteral("est lu sur le descripteur %1").arg(fd)
                                                 : QStringLiteral("est demandé ici")));
        }
#endif
        // A password from the store is never asked for again; any other case reads it from the
        // descriptor or the terminal.
        if (!fromStore)
            password = readPassword(fd, user, address.host());
        client.setCredentials(user, password);
    }
    // What the user said is kept with the book: the user name once a
    // synchronisation went through, the certificate trusted as soon as it
    // was given (a later failure, a wrong password say, does not make the
    // user say it again).
    const auto remember = [&](bool synchronised) {
        // The user is kept only after a synchronisation that went through; the certificate is kept
        // whenever one was given, unless it is a dry run.
        const bool keepUser = synchronised && !user.isEmpty();
        if (dryRun || (!keepUser && certificate.isEmpty()))
            return;
        SyncSettingsChange change;
        if (keepUser)
            change.user = user;
        if (!certificate.isEmpty())
            change.certificate = certificate;
        SyncState::remember(SyncState::pathFor(bookPath), change);
    };
    // Stays true while the address book is being found, so the catch can tell a missing address
    // book from a later error.
    bool finding = true;
    try {
        SyncOptions options;
        AddressBookRequest request;
        request.wanted = wanted;
        request.remembered = QUrl(last.collection);
        // --creer has no effect in a dry run: nothing is created on the server then.
        request.create = create && !dryRun ? CreateBook::WhenNone : CreateBook::Never;
        options.collection = FindAddressBook(client, address, request);
        finding = false;
        options.dryRun = dryRun;
        options.acceptDeletions = acceptDeletions;
        // The book is saved as at closing, as import does.
        const SyncSummary summary = SyncOpenBook(book, client, options, OpenBook::SaveKind::Closing);
        remember(true);
        out(summary.text(dryRun).toUtf8() + '\n');
    } catch (const ESyncGuard &e) {
        // A guard stop counts as gone through for remembering: the user name is kept even though
        // nothing was changed.
        remember(true);
        err(e.message());
        err(QStringLiteral("Rien n'a été supprimé ni changé, dans le bottin comme sur le serveur. Si ces suppressions "
                           "sont voulues, relancez avec --accepter-suppressions."));
        return MassDeletion;
    } catch (const ESyncError &e) {
        // A refused certificate keeps nothing; any other error still keeps a certificate that was
        // given.
        if (e.kind() != ESyncError::Certificate)
            remember(false);
        err(e.message());
        // The --creer hint appears only for a missing address book while finding it, and only when
        // --creer was not given.
        if (finding && e.kind() == ESyncError::NotFound && !create)
            err(QStringLiteral("Pour créer le carnet « Parlivre » sur le serveur, relancez avec --creer."));
        if (e.kind() == ESyncError::Certificate && !e.fingerprint().isEmpty())
            err(QStringLiteral("Si vous reconnaissez ce certificat (demandez son empreinte à l'administrateur du "
                               "serveur), donnez --certificat %1 pour lui faire confiance.")
                    .arg(e.fingerprint()));
        // Several address books to choose from is a usage case, returning 1 as the help text says.
        if (e.kind() == ESyncError::Choice) {
            err(QStringLiteral("Choisissez le carnet d'adresses avec --carnet NOM-OU-ADRESSE. Le bottin n'a pas été "
                               "changé."));
            return Usage;
        }
        // A wrong password from the store cannot be replaced with this tool, so the user is sent
        // to the window.
        if (e.kind() == ESyncError::Auth && fromStore)
            err(QStringLiteral("Ce mot de passe vient du trousseau du bureau (compte %1) : changez-le en synchronisant "
                               "depuis Parlivre.")
                    .arg(user + u'@' + address.host()));
        err(QStringLiteral("Le bottin n'a pas été changé ; la prochaine synchronisation reprendra le travail."));
        return ServerError;
    }
    return Ok;
}

int run(const QStringList &args)
{
    // No command at all is a usage error.
    if (args.isEmpty())
        return usage(QStringLiteral("commande manquante."));
    const QString command = args.first();
    // Help is recognised only as the first argument.
    if (command == u"--help" || command == u"-h" || command == u"aide") {
        out(HelpText);
        return Ok;
    }
    // The options of importer, exporter and lister are taken out anywhere after the command;
    // synchroniser parses its own.
    QStringList rest = args.mid(1);
    QStringList options;
    QString unknown;
    const QStringList known = command == u"importer"   ? QStringList{QStringLiteral("--essai"), QStringLiteral("--forcer")}
                              : command == u"exporter" ? QStringList{QStringLiteral("--csv"), QStringLiteral("--vcard4"),
                                                                     QStringLiteral("--sans-bom")}
                              : command == u"lister"   ? QStringList{QStringLiteral("--tsv")}
                                                       : QStringList{};
    // Any double-dash argument not in the command's known list is refused before the command runs.
    if ((command == u"importer" || command == u"exporter" || command == u"lister")
        && !takeOptions(rest, known, &options, &unknown))
        return usage(QStringLiteral("option inconnue pour « %1 » : « %2 ».").arg(command, unknown));
    if (command == u"importer") {
        const bool force = options.contains(QStringLiteral("--forcer"));
        if (rest.size() != 2)
            return usage(QStringLiteral("« importer » attend un fichier de contacts (ou « - ») et un bottin."));
        if (rest[0] != u"-" && !IsContactsFileName(rest[0]))
            return usage(QStringLiteral("« %1 » n'est pas un fichier de contacts (.vcf ou .csv).").arg(rest[0]));
        // "-" is passed on as it is; any other contacts name is made absolute from the current
        // folder. The book may be created.
        return importInto(rest[0] == u"-" ? rest[0] : absolute(rest[0]), bookArgument(rest[1], true),
                          options.contains(QStringLiteral("--essai")), force);
    }
    if (command == u"exporter") {
        const bool csv = options.contains(QStringLiteral("--csv"));
        const bool v4 = options.contains(QStringLiteral("--vcard4"));
        if (csv && v4)
            return usage(QStringLiteral("« --csv » et « --vcard4 » ne vont pas ensemble."));
        if (rest.isEmpty() || rest.size() > 2)
            return usage(QStringLiteral("« exporter » attend un bottin et, au choix, un fichier de sortie."));
        // --csv wins over the vCard choice; neither flag gives vCard 3.0. The BOM is written
        // unless --sans-bom is given, and the book must already exist.
        return exportFrom(bookArgument(rest[0], false), csv ? ExportFormat::Csv : v4 ? ExportFormat::VCard40 : ExportFormat::VCard30,
                          !options.contains(QStringLiteral("--sans-bom")), rest.value(1));
    }
    if (command == u"lister") {
        if (rest.size() != 1)
            return usage(QStringLiteral("« lister » attend un bottin."));
        return list(bookArgument(rest[0], false), options.contains(QStringLiteral("--tsv")));
    }
    // The whole rest of the command line is handed over, options included.
    if (command == u"synchroniser")
        return synchronise(args.mid(1));
    return usage(QStringLiteral("commande inconnue : « %1 ».").arg(command));
}

} // namespace

int main(int argc, char *argv[])
{
    // QCoreApplication is needed for the event loops of the keychain and server calls.
    QCoreApplication app(argc, argv);
    try {
        // The program's own name is dropped; run sees the command first.
        return run(app.arguments().mid(1));
    } catch (const Exception &e) {
        err(e.message());
        return FileError;
    } catch (const std::exception &e) {
        // A standard exception's text is taken in the local 8-bit encoding.
        err(QString::fromLocal8Bit(e.what()));
        return FileError;
    }
}
