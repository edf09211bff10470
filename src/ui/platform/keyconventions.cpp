#include "ui/platform/keyconventions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

QPointer<KeyConventions> &installed()
{
    static QPointer<KeyConventions> conventions;
    return conventions;
}

} // namespace

KeyConventions::KeyConventions(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("KeyConventions"));
}

KeyConventions *KeyConventions::Install(HelpRequest help)
{
    QPointer<KeyConventions> &conventions = installed();
    if (!conventions) {
        conventions = new KeyConventions(qApp);
        // Application filters run latest-installed first: the windows' key
        // preview, installed with each window, sees the key before this.
        qApp->installEventFilter(conventions);
    }
    conventions->m_help = std::move(help);
    return conventions;
}

bool KeyConventions::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // The widget the key is delivered to; its native window sees it first.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;

    if (key->key() == Qt::Key_F1 && m_help) {
        if (!key->isAutoRepeat()) {
            // The window the key was typed in. A pop-up (a menu, a suggestion
            // list) closes, as when any other window comes up, and the help
            // is the window's it belongs to.
            QWidget *front = widget->window();
            if (front->windowType() == Qt::Popup) {
                QWidget *popup = front;
                front = popup->parentWidget() ? popup->parentWidget()->window() : QApplication::activeWindow();
                popup->close();
            }
            if (front)
                m_help(front);
        }
        return true;
    }

    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Push and tool buttons only: Enter on a check box or a radio button
        // goes on to the dialog's default button, as everywhere.
        if (!qobject_cast<QPushButton *>(widget) && !qobject_cast<QToolButton *>(widget))
            return false;
        auto *button = static_cast<QAbstractButton *>(widget);
        // At once and again while held, like Qt's own Enter on a dialog's
        // button: the command has run before the next key is handled.
        if (button->isEnabled() && button->isVisible())
            button->click();
        return true;
    }
    return false;
}
