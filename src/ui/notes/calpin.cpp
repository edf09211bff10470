#include "ui/notes/calpin.h"
#include "ui/notes/notesmemo.h"

#include "core/interchange/bookcontacts.h"
#include "core/notes/notefile.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/errors.h"
#include "core/files/paths.h"
#include "ui/platform/bevelpanel.h"
#include "ui/platform/dialogs.h"
#include "ui/platform/errorreporter.h"
#include "ui/platform/gtform.h"
#include "ui/platform/pictures.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>

namespace {

const QString DefaultCaption = QStringLiteral("Calepin de Notes");

// MS Sans Serif 8 points at 96 dpi.
QFont padFont()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    return f;
}

QString unusableNameMessage(const QString &name)
{
    return QStringLiteral("Les notes de « %1 » ne peuvent pas être enregistrées : ce nom contient une barre "
                          "oblique ou un caractère de contrôle, ou se réduit à « . » ou « .. », et ne peut donc "
                          "pas servir de nom de fichier. Rien n'a été enregistré")
        .arg(name);
}

} // namespace

TCalpinForm::TCalpinForm(QWidget *owner, const QString &dataDir, const std::optional<QByteArray> &selectedLine)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint),
      m_notes(dataDir)
{
    if (selectedLine) {
        m_entry = ShownName(*selectedLine);
        m_selected = true;
        m_name = Cp1252::decode(m_entry);
        m_path = m_notes.path(m_entry);
    }
    setObjectName(QStringLiteral("CalpinForm"));
    setWindowTitle(DefaultCaption);
    setWindowModality(Qt::ApplicationModal);
    setFont(padFont());
    setFixedSize(375, 211);

    Panel1 = new TPanel(this, TPanel::Raised, TPanel::Lowered);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(3, 3, 369, 154);

    auto *memo = new TNotesMemo(Panel1);
    Memo = memo;
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setGeometry(5, 5, 358, 143);
    Memo->setFont(padFont());
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setTabChangesFocus(false);
    // Tab stops every eight average characters, as in a Windows memo.
    Memo->setTabStopDistance(QFontMetricsF(Memo->font()).averageCharWidth() * 8);
    Memo->setAccessibleName(QStringLiteral("Notes"));
    Memo->setAccessibleDescription(
        QStringLiteral("Notes de l'entrée choisie ; Tab insère une tabulation, Ctrl+Tab passe aux boutons"));
    Memo->installEventFilter(this);
    Panel2 = new TPanel(this, TPanel::Raised, TPanel::Lowered);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(3, 162, 369, 41);

    auto button = [this](const char *name, const char *caption, const char *hint, int x, Pictures::Id picture) {
        auto *b = new QPushButton(Pictures::icon(picture), QString::fromUtf8(caption), Panel2);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 8, 75, 25);
        b->setToolTip(QString::fromUtf8(hint));
        b->setAccessibleName(b->text().remove(u'&'));
        b->setAccessibleDescription(b->toolTip());
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    // What could not be kept is named beside the buttons, never in a box:
    // a box would take the keys typed after it.
    RefusedLabel = new QLabel(Panel2);
    RefusedLabel->setObjectName(QStringLiteral("RefusedLabel"));
    RefusedLabel->setGeometry(6, 3, 192, 35);
    RefusedLabel->setWordWrap(true);
    RefusedLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    RefusedLabel->setAccessibleName(QStringLiteral("Caractères laissés de côté"));
    connect(memo, &TNotesMemo::refused, this, [this](const QString &characters) {
        const QString text = QStringLiteral("Caractère impossible à enregistrer dans un fichier de notes, "
                                            "laissé de côté : « %1 »")
                                 .arg(characters);
        RefusedLabel->setText(QStringLiteral("Laissé de côté : « %1 »").arg(characters));
        RefusedLabel->setToolTip(text);
        RefusedLabel->setAccessibleDescription(text);
    });
    BtnDelete = button("BtnDelete", "&Détruire", "Efface les notes définitivement", 204, Pictures::Trash);
    BtnClose = button("BtnClose", "&Fermer", "Fermer et Sauvegarder", 285, Pictures::DoorClose);

    setTabOrder(Memo, BtnClose);
    setTabOrder(BtnClose, BtnDelete);

    connect(BtnClose, &QPushButton::clicked, this, [this] { Guard([&] { BtnCloseClick(); }); });
    connect(BtnDelete, &QPushButton::clicked, this, [this] { Guard([&] { BtnDeleteClick(); }); });

    GTForm1 = new GTForm(this, QSize(375, 211));
    GTForm1->GTOnCreate = [this] { FormCreate(); };
    GTForm1->GTOnClose = [this] { FormClose(); };
    GTForm1->captureDesign();
    GTForm1->create();

    // Once the user has changed the text, the flag stays set, even when undo
    // brings back the loaded text (an undo leaves a step to redo).
    connect(Memo->document(), &QTextDocument::contentsChanged, this, [this] { m_changed = true; });
    connect(Memo->document(), &QTextDocument::modificationChanged, this, [this](bool modified) {
        if (!modified && m_changed && Memo->document()->isRedoAvailable())
            Memo->document()->setModified(true);
    });

    Memo->setFocus();
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TCalpinForm::~TCalpinForm() = default;

bool TCalpinForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (key->modifiers() & Qt::ControlModifier)) {
            focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TCalpinForm::ShowModal()
{
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    show();
    raise();
    activateWindow();
    loop.exec(QEventLoop::DialogExec);
}

void TCalpinForm::FormCreate()
{
    // A file that cannot be read is reported; the pad still opens, empty.
    Guard([&] { LoadNotes(); });
}

void TCalpinForm::FormClose()
{
    // Closed by a termination signal: what was typed is written, unasked.
    if (ClosingBySignal())
        Guard([&] { SaveNotes(); });
    setAttribute(Qt::WA_DeleteOnClose);
}

void TCalpinForm::BtnCloseClick()
{
    SaveNotes();
    close();
}

void TCalpinForm::BtnDeleteClick()
{
    if (!m_selected || !m_notes.exists(m_entry))
        return;
    // A failure is reported and the pad stays open with the notes.
    m_notes.remove(m_entry);
    Memo->clear();
    close();
}

void TCalpinForm::LoadNotes()
{
    if (!m_selected)
        return;
    if (m_path.isEmpty()) {
        Memo->setPlaceholderText(QStringLiteral("Le nom « %1 » ne peut pas servir de nom de fichier : "
                                                "ses notes ne pourront pas être enregistrées.")
                                     .arg(m_name));
        return;
    }
    // The pad lays out what it shows at once: of a longer file (a huge note
    // of an import) only the beginning is read and shown, read-only, so that
    // saving can never drop the part left out.
    constexpr qint64 MaxShownBytes = 100000;
    QString text;
    bool found = false;
    qint64 total = 0;
    try {
        text = m_notes.read(m_entry, &found, MaxShownBytes, &total);
    } catch (...) {
        m_loadFailed = true;
        throw;
    }
    if (!found)
        return;
    if (total > MaxShownBytes) {
        Memo->setReadOnly(true);
        m_partial = true;
        ShowInformation(this, QStringLiteral("Le fichier de notes « %1 » fait %2 octets : le calepin n'en montre que "
                                             "les %3 premiers, en lecture seule, pour que les %4 autres ne soient "
                                             "pas perdus. Ouvrez-le dans un éditeur de texte pour le modifier.")
                                  .arg(QDir::toNativeSeparators(m_path), FrenchCount(total),
                                       FrenchCount(MaxShownBytes), FrenchCount(total - MaxShownBytes)));
    }
    Memo->setPlainText(text);
    Memo->document()->setModified(false);
    setWindowTitle(QStringLiteral("Calepin de notes    [") + m_name + u']');
}

void TCalpinForm::SaveNotes()
{
    if (!Memo->document()->isModified() || m_partial)
        return;
    // A signal never answers No for the user: the typed notes are kept.
    if (!ClosingBySignal()
        && ConfirmYesNo(this, QStringLiteral("Voulez-vous sauvegarder les modifications")) != Answer::Yes
        && !ClosingBySignal())
        return;
    if (!m_selected)
        return;
    if (m_path.isEmpty())
        throw Exception(unusableNameMessage(m_name));
    if (m_loadFailed && m_notes.exists(m_entry))
        throw EFileError(QStringLiteral("Le fichier de notes « %1 » n'a pas pu être lu à l'ouverture du calepin : "
                                        "il n'est pas remplacé, pour que son contenu ne soit pas perdu. Rien n'a "
                                        "été enregistré")
                             .arg(QDir::toNativeSeparators(m_path)));
    // Checked again now, from the folder's descriptor: the file may have
    // been replaced (by a link leaving the folder...) since it was read.
    m_notes.write(m_entry, MemoText());
    m_changed = false;
    Memo->document()->setModified(false);
}

QString TCalpinForm::MemoText() const
{
    // toPlainText() would turn non-breaking spaces into plain ones.
    QString text = Memo->document()->toRawText();
    for (QChar &c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    return text;
}
