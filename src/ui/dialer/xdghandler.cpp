// tel: URIs and the XDG rules that find and start their handler.
#include "ui/dialer/telephony.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Absolute entries of a colon-separated search path; relative ones are
// ignored, as the XDG base directory rules say.
QStringList pathList(const char *name, const QString &fallback)
{
    // An unset or empty variable takes the fallback. For example, with XDG_DATA_DIRS unset,
    // "/usr/local/share:/usr/share" gives {"/usr/local/share", "/usr/share"}, and "rel:/x" gives
    // only "/x".
    QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        value = fallback;
    QStringList dirs;
    for (const QString &d : value.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d))
            dirs << QDir::cleanPath(d);
    return dirs;
}

QString homeDir(const char *name, const QString &fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(name);
    // Only an absolute value counts, cleaned of "." and ".." parts and doubled slashes. An empty
    // or relative value gives the home directory plus fallbackBelowHome, for example home +
    // "/.config".
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + u'/' + fallbackBelowHome;
}

// [group] -> key -> value of a desktop-style key file. Comments, blank lines
// and lines without '=' are skipped; localised keys stay as they are.
using KeyFile = QHash<QString, QHash<QString, QString>>;

KeyFile readKeyFile(const QString &path)
{
    // A missing or unreadable file gives an empty map, so callers handle it like a file with no
    // groups. Key lines before any [group] go into the group with an empty name.
    KeyFile groups;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return groups;
    QString group;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (QByteArray raw : lines) {
        const QString line = QString::fromUtf8(raw.trimmed());
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // The text between the brackets is the group name, so "[Desktop Entry]" gives "Desktop
            // Entry".
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // eq == 0 means the line starts with '=' and has no key, so it is skipped like a line with
        // no '=' at all.
        if (eq <= 0)
            continue;
        // The group is created only here, so a group appears in the map only once it has at least
        // one key line.
        auto &keys = groups[group];
        const QString key = line.left(eq).trimmed();
        if (!keys.contains(key)) // the first occurrence wins
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

QStringList listValue(const QString &value)
{
    // Empty items are dropped, so the trailing ';' in "a.desktop;b.desktop;" adds nothing.
    return value.split(u';', Qt::SkipEmptyParts);
}

bool isTrue(const QString &value)
{
    // Only the exact texts "true" and "1" count; "True" or "yes" are false.
    return value == QLatin1String("true") || value == QLatin1String("1");
}

// Search paths read once from the environment. applicationDirs follows the data directories, the
// user's first. mimeappsFiles runs from most to least important, and each directory gives its
// desktop-specific lists before its plain mimeapps.list.
struct Lookup
{
    QStringList applicationDirs;
    QStringList mimeappsFiles;

    Lookup()
    {
        QStringList desktops;
        // Several desktops may be named. For example, "ubuntu:GNOME" makes each directory give
        // ubuntu-mimeapps.list, then gnome-mimeapps.list, then mimeapps.list.
        for (const QString &d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
            desktops << d.toLower();
        QStringList configDirs{homeDir("XDG_CONFIG_HOME", QStringLiteral(".config"))};
        configDirs += pathList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
        QStringList dataDirs{homeDir("XDG_DATA_HOME", QStringLiteral(".local/share"))};
        dataDirs += pathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
        for (const QString &d : dataDirs)
            applicationDirs << d + QStringLiteral("/applications");

        auto addLists = [&](const QString &dir) {
            for (const QString &desktop : desktops)
                mimeappsFiles << dir + u'/' + desktop + QStringLiteral("-mimeapps.list");
            mimeappsFiles << dir + QStringLiteral("/mimeapps.list");
        };
        // All config directories come before all applications directories, so a list under
        // XDG_CONFIG_HOME outranks any list that ships with applications.
        for (const QString &d : configDirs)
            addLists(d);
        for (const QString &d : applicationDirs)
            addLists(d);
    }

    // The first desktop file of that id along the data directories:
    // "vendor-app.desktop" may also live as vendor/app.desktop.
    QString desktopFile(const QString &id) const
    {
        // Such ids are never looked up, since joining them to dir could reach a file outside the
        // applications directory or a hidden one.
        if (id.contains(u'/') || id.startsWith(u'.'))
            return {};
        for (const QString &dir : applicationDirs) {
            const QString direct = dir + u'/' + id;
            if (QFileInfo(direct).isFile())
                return direct;
            QString nested = id;
            // Dashes are turned into '/' one at a time from the left, and the changes build up.
            // For example, "org-gnome-Calls.desktop" tries org/gnome-Calls.desktop, then
            // org/gnome/Calls.desktop. A leading dash stops the nested search.
            for (qsizetype dash = nested.indexOf(u'-'); dash > 0; dash = nested.indexOf(u'-', dash + 1)) {
                nested[dash] = u'/';
                if (QFileInfo(dir + u'/' + nested).isFile())
                    return dir + u'/' + nested;
            }
        }
        return {};
    }

    // An installed, launchable application entry.
    bool usable(const QString &id, DesktopHandler *handler) const
    {
        // handler is written only when every check passes, so a rejected id leaves it as it was.
        const QString path = desktopFile(id);
        if (path.isEmpty())
            return false;
        const KeyFile kf = readKeyFile(path);
        const QHash<QString, QString> entry = kf.value(QStringLiteral("Desktop Entry"));
        const QString type = entry.value(QStringLiteral("Type"));
        // The entry must be exactly of Type Application; one marked Hidden is treated as absent.
        if (type != QLatin1String("Application") || isTrue(entry.value(QStringLiteral("Hidden"))))
            return false;
        const QString tryExec = entry.value(QStringLiteral("TryExec"));
        if (!tryExec.isEmpty()) {
            // A relative TryExec is searched on PATH. A program that is missing or not executable
            // rejects the entry.
            const QString found = QDir::isAbsolutePath(tryExec) ? tryExec : QStandardPaths::findExecutable(tryExec);
            if (found.isEmpty() || !QFileInfo(found).isExecutable())
                return false;
        }
        const QString exec = entry.value(QStringLiteral("Exec"));
        // An entry without Exec is kept only when DBusActivatable. Its handler.exec is then empty,
        // which the XDG backend answers by going through xdg-open.
        if (exec.isEmpty() && !isTrue(entry.value(QStringLiteral("DBusActivatable"))))
            return false;
        *handler = {id, path, exec};
        return true;
    }
};

// Applies the key-file escapes \s \n \t \r and \\. Any other pair is copied as both characters, so
// \" reaches ExecArguments intact. A lone backslash at the end is copied as it is.
QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar c = value[++i];
            switch (c.unicode()) {
            case 's': out += u' '; break;
            case 'n': out += u'\n'; break;
            case 't': out += u'\t'; break;
            case 'r': out += u'\r'; break;
            case '\\': out += u'\\'; break;
            default: out += u'\\'; out += c; break; // left for the Exec quoting rules
            }
        } else {
            out += value[i];
        }
    }
    return out;
}

} // namespace

QString TelUri(const QString &number)
{
    // Unreserved characters and the delimiters a URI carries as they are;
    // blanks, '#', '%', '?', quotes, controls and non-ASCII are encoded.
    return QStringLiteral("tel:") + QString::fromLatin1(QUrl::toPercentEncoding(number, "!$&'()*+,;=:@/"));
}

DesktopHandler FindDefaultHandler(const QString &mimeType)
{
    // The lookup is rebuilt on each call, so environment changes take effect at the next dial.
    const Lookup lookup;
    QList<KeyFile> lists;
    for (const QString &f : lookup.mimeappsFiles)
        lists << readKeyFile(f);
    const QString defaults = QStringLiteral("Default Applications");
    const QString added = QStringLiteral("Added Associations");
    const QString removed = QStringLiteral("Removed Associations");

    DesktopHandler handler;
    // A default named by a more important file wins; a removal applies to the
    // files below the one that states it.
    QStringList removedSoFar;
    // A file's defaults are tried before its own removals apply, so removals only hide ids named
    // in less important files.
    for (const KeyFile &kf : lists) {
        for (const QString &id : listValue(kf.value(defaults).value(mimeType)))
            if (!removedSoFar.contains(id) && lookup.usable(id, &handler))
                return handler;
        removedSoFar += listValue(kf.value(removed).value(mimeType));
    }
    // Removals are gathered anew for Added Associations, which are tried only when no listed
    // default was usable.
    removedSoFar.clear();
    for (const KeyFile &kf : lists) {
        for (const QString &id : listValue(kf.value(added).value(mimeType)))
            if (!removedSoFar.contains(id) && lookup.usable(id, &handler))
                return handler;
        removedSoFar += listValue(kf.value(removed).value(mimeType));
    }
    // Installed entries that declare the type themselves.
    QStringList seen;
    for (const QString &dir : lookup.applicationDirs) {
        QStringList files;
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        // Sorting makes the pick among several entries that declare the type independent of
        // directory listing order.
        files.sort();
        for (const QString &file : files) {
            // The id is the path below the applications directory with '/' turned into '-', so
            // kde/app.desktop gives kde-app.desktop. The first directory holding an id shadows the
            // later ones.
            QString id = file.mid(dir.size() + 1);
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            seen << id;
            const KeyFile kf = readKeyFile(file);
            if (!listValue(kf.value(QStringLiteral("Desktop Entry")).value(QStringLiteral("MimeType"))).contains(mimeType))
                continue;
            // removedSoFar now holds the removals of every list file, gathered during the second
            // pass.
            if (!removedSoFar.contains(id) && lookup.usable(id, &handler))
                return handler;
        }
    }
    return {};
}

QStringList ExecArguments(const QString &execValue, const QString &url)
{
    // Example: Exec "gnome-calls %u" gives {"gnome-calls", url}. For app "--x %u", the quoted part
    // stays literal, so the result is {"app", "--x %u", url}.
    const QString exec = unescapeValue(execValue);
    // Split into arguments: blanks separate, double quotes group, and inside
    // them a backslash takes the next character literally.
    struct Arg
    {
        QString text;
        bool quoted = false;
    };
    QList<Arg> args;
    Arg cur;
    bool inArg = false, inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == u'\\' && i + 1 < exec.size())
                cur.text += exec[++i];
            else if (c == u'"')
                inQuotes = false;
            else
                cur.text += c;
        } else if (c == u'"') {
            // A quote starts an argument even when empty, so "" gives an empty argument. quoted
            // then marks the whole argument, and its field codes are left alone.
            inQuotes = inArg = cur.quoted = true;
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            // Runs of blanks close at most one argument, because inArg is false after the first
            // one.
            if (inArg)
                args << cur;
            cur = Arg();
            inArg = false;
        } else {
            cur.text += c;
            inArg = true;
        }
    }
    // An unclosed quote gives an empty list, which RequestMakeCall turns into -1.
    if (inQuotes)
        return {}; // malformed: launch nothing rather than guess
    if (inArg)
        args << cur;

    // Field codes in unquoted arguments: the URL for %u %U %f %F, "%" for
    // "%%", nothing for the others.
    QStringList out;
    bool urlGiven = false;
    for (const Arg &a : args) {
        if (a.quoted) {
            out << a.text;
            continue;
        }
        if (a.text == QLatin1String("%U") || a.text == QLatin1String("%F") || a.text == QLatin1String("%u")
            || a.text == QLatin1String("%f")) {
            out << url;
            urlGiven = true;
            continue;
        }
        // These codes remove the argument only when it is exactly the code. Inside a longer
        // argument they just vanish.
        if (a.text == QLatin1String("%i") || a.text == QLatin1String("%c") || a.text == QLatin1String("%k"))
            continue;
        QString t;
        for (qsizetype i = 0; i < a.text.size(); ++i) {
            // Inside a longer argument, %% gives %, and %u or %f give the URL. Any other code, %U
            // included, vanishes. A lone '%' at the end is kept.
            if (a.text[i] == u'%' && i + 1 < a.text.size()) {
                const QChar code = a.text[++i];
                if (code == u'%')
                    t += u'%';
                else if (code == u'u' || code == u'f') {
                    t += url;
                    urlGiven = true;
                }
            } else {
                t += a.text[i];
            }
        }
        // An argument made only of removed codes is dropped instead of passing an empty string.
        if (!t.isEmpty())
            out << t;
    }
    // When no field code took the URL, it is added as the last argument, so the handler still gets
    // the number. An empty list stays empty.
    if (!out.isEmpty() && !urlGiven)
        out << url;
    return out;
}
