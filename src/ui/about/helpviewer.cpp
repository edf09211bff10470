/*
 * Shows one HTML help document in a single top-level window that is reused while it lives. The
 * static entry points find the viewer through a guarded pointer, which becomes null once the
 * window, deleted on close, is gone. They create the viewer when needed, load the file through
 * open() and bring it to the front. open() reads the whole file into memory under a size cap and
 * refuses any file holding a NUL byte. It hands the bytes to HelpBrowser, which serves them
 * whenever the browser asks for that file's URL. A failure replaces the page with a short problem
 * page and clears m_shown, which ShowSection checks before scrolling.
 */
#include "ui/about/helpviewer.h"

#include "core/errors.h"
#include "core/files/fileio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QKeyEvent>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Far beyond any help document.
constexpr qint64 MaxHelpBytes = qint64(16) * 1024 * 1024;

// One viewer for the whole program; QPointer resets to null when that viewer is deleted, so
// Current() then returns nullptr.
QPointer<THelpViewer> &currentViewer()
{
    static QPointer<THelpViewer> viewer;
    return viewer;
}

} // namespace

// Shows the bytes the viewer read itself for the document; reads no other
// file of the disk (the document's links are anchors inside it).
class HelpBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    void setDocumentBytes(const QUrl &url, const QByteArray &bytes)
    {
        m_url = url;
        m_bytes = bytes;
    }

    QVariant loadResource(int type, const QUrl &name) override
    {
        // Local and relative names never reach QTextBrowser's own loader. A link such as the
        // document's URL plus "#section" matches once its fragment is removed and gets the stored
        // bytes; any other local or relative name gets an empty QVariant, so nothing is shown for
        // it.
        if (name.isLocalFile() || name.isRelative())
            return name.adjusted(QUrl::RemoveFragment) == m_url ? QVariant(m_bytes) : QVariant();
        return QTextBrowser::loadResource(type, name);
    }

private:
    QUrl m_url;
    QByteArray m_bytes;
};

THelpViewer *THelpViewer::Current()
{
    return currentViewer();
}

THelpViewer *THelpViewer::ShowContents(const QString &file)
{
    QPointer<THelpViewer> &viewer = currentViewer();
    if (!viewer) {
        viewer = new THelpViewer(nullptr);
        // Like every window of the program, the viewer does not outlive it.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, viewer.data(), &QWidget::close);
    }
    viewer->open(file);
    // show() alone does not restore a minimized window, hence showNormal().
    if (viewer->isMinimized())
        viewer->showNormal();
    else
        viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

THelpViewer *THelpViewer::ShowSection(const QString &file, const QString &anchor)
{
    THelpViewer *viewer = ShowContents(file);
    // After a failed load the problem page stays at its top; no anchor is looked for in it.
    if (viewer && viewer->m_shown && !anchor.isEmpty())
        viewer->Browser->scrollToAnchor(anchor);
    return viewer;
}

THelpViewer::THelpViewer(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Aide de Parlivre"));
    setAttribute(Qt::WA_DeleteOnClose);

    m_browser = new HelpBrowser(this);
    // Browser is the public view of the same widget; open() keeps m_browser because only
    // HelpBrowser has setDocumentBytes.
    Browser = m_browser;
    Browser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links to non-local sources are handed to the desktop's default handler instead of being
    // loaded here.
    Browser->setOpenExternalLinks(true);
    Browser->setOpenLinks(true);
    Browser->setAccessibleName(QStringLiteral("Document d'aide"));
    Browser->setAccessibleDescription(QStringLiteral("Le guide de Parlivre ; Tab parcourt les liens"));

    auto button = [this](const char *name, const QString &caption, const QString &hint) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setToolTip(hint);
        // The accessible name drops the mnemonic marker: "&Précédent" is read as "Précédent".
        b->setAccessibleName(QString(caption).remove(u'&'));
        b->setAccessibleDescription(hint);
        return b;
    };
    BtnContents = button("BtnContents", QStringLiteral("&Sommaire"), QStringLiteral("Revenir au sommaire de l'aide"));
    BtnBack = button("BtnBack", QStringLiteral("&Précédent"), QStringLiteral("Page d'aide précédente"));
    BtnForward = button("BtnForward", QStringLiteral("S&uivant"), QStringLiteral("Page d'aide suivante"));
    BtnClose = button("BtnClose", QStringLiteral("&Fermer"), QStringLiteral("Fermer l'aide"));
    BtnBack->setEnabled(false);
    BtnForward->setEnabled(false);
    // Loads the last requested file again, which re-reads it from disk and starts at the top.
    connect(BtnContents, &QPushButton::clicked, this, [this] { open(m_file); });
    connect(BtnBack, &QPushButton::clicked, Browser, &QTextBrowser::backward);
    connect(BtnForward, &QPushButton::clicked, Browser, &QTextBrowser::forward);
    connect(BtnClose, &QPushButton::clicked, this, &QWidget::close);
    // The two buttons follow the browser's history, so clearing it at each load disables both.
    connect(Browser, &QTextBrowser::backwardAvailable, BtnBack, &QWidget::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, BtnForward, &QWidget::setEnabled);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BtnContents);
    buttons->addWidget(BtnBack);
    buttons->addWidget(BtnForward);
    buttons->addStretch(1);
    buttons->addWidget(BtnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Browser, 1);

    resize(640, 560);
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void THelpViewer::showProblem(const QString &title, const QString &text)
{
    // The problem page is not a document: clearing m_shown keeps ShowSection from scrolling it,
    // and clearing the history keeps Back from leading to an earlier page.
    m_shown = false;
    Browser->clearHistory();
    Browser->setHtml(QStringLiteral("<h2>%1</h2><p>%2</p>").arg(title.toHtmlEscaped(), text.toHtmlEscaped()));
}

void THelpViewer::open(const QString &file)
{
    // Recorded even when the load fails, so "&Sommaire" tries the same file again.
    m_file = file;
    const QString shown = QDir::toNativeSeparators(file);
    const QFileInfo info(file);
    if (!info.exists()) {
        showProblem(QStringLiteral("Aide introuvable"),
                    QStringLiteral("Le document d'aide « %1 » est introuvable. Il doit se trouver dans le "
                                   "dossier du programme.")
                        .arg(shown));
        return;
    }
    // Read once through its own descriptor: a named pipe, a device or a
    // huge file put in its place is refused, never waited on.
    QByteArray bytes;
    try {
        // The cap is 16,777,216 bytes. Any EFileError turns into a problem page carrying its
        // message.
        bytes = ReadWholeFile(file, MaxHelpBytes);
    } catch (const EFileError &e) {
        showProblem(QStringLiteral("Aide illisible"),
                    QStringLiteral("Le document d'aide ne peut pas être lu. %1.").arg(e.message()));
        return;
    }
    // A NUL byte anywhere refuses the whole file, since the HTML text this viewer expects holds
    // none.
    if (bytes.contains('\0')) {
        showProblem(QStringLiteral("Aide illisible"),
                    QStringLiteral("Le document d'aide « %1 » n'est pas un document que cet afficheur sait lire.")
                        .arg(shown));
        return;
    }
    // The bytes are stored before setSource, so that the browser's load request finds them.
    m_browser->setDocumentBytes(QUrl::fromLocalFile(info.absoluteFilePath()), bytes);
    m_shown = true;
    // Read afresh at every request (the document may have changed, or a
    // problem page may be showing); a fresh load starts at the top.
    const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    // Setting the source to the URL already shown may not load it again; reload() forces a fresh
    // fetch through loadResource.
    if (Browser->source().adjusted(QUrl::RemoveFragment) == url) {
        Browser->setSource(url, QTextDocument::HtmlResource);
        Browser->reload();
    } else {
        Browser->setSource(url, QTextDocument::HtmlResource);
    }
    // Each load starts a new history, so Back and Forward are disabled at the document's top.
    Browser->clearHistory();
}

void THelpViewer::keyPressEvent(QKeyEvent *event)
{
    // Escape alone, or with Shift, closes; with Ctrl or Alt it goes on to the base handler.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
