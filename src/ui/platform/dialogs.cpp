#include "ui/platform/dialogs.h"

#include "core/phonebook/statefolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

// Tells a close by the title bar (no answer) from Escape (answer No).
class QuestionBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;
    bool closedWithoutAnswer = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (!clickedButton())
            closedWithoutAnswer = true;
        QMessageBox::closeEvent(event);
    }
};

bool g_closingBySignal = false;
QPointer<QWidget> g_startupWindow;

// Raises the box and gives it the keyboard focus once it shows.
class AboveStartup : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *w = static_cast<QWidget *>(watched);
            w->raise();
            w->activateWindow();
        }
        return false;
    }
};

// A box shown while the splash is up goes above it: on top as the splash
// is, in front of it, with the keyboard focus. The splash's own timing is
// left alone.
void aboveStartup(QMessageBox &box)
{
    QWidget *splash = g_startupWindow;
    if (!splash || !splash->isVisible())
        return;
    if (box.parentWidget() && box.parentWidget()->isVisible())
        return;
    box.setParent(splash, box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.installEventFilter(new AboveStartup(&box));
}

} // namespace

void SetStartupWindow(QWidget *window)
{
    g_startupWindow = window;
}

void SetClosingBySignal(bool closing)
{
    g_closingBySignal = closing;
}

bool ClosingBySignal()
{
    return g_closingBySignal;
}

Answer ConfirmYesNo(QWidget *parent, const QString &text, Answer defaultAnswer)
{
    if (g_closingBySignal)
        return Answer::Closed;
    QuestionBox box(QMessageBox::Question, QStringLiteral("Confirmation"), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("ConfirmBox"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Oui"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Non"));
    box.setDefaultButton(defaultAnswer == Answer::No ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    aboveStartup(box);
    box.exec();
    if (box.closedWithoutAnswer || g_closingBySignal)
        return Answer::Closed;
    if (box.clickedButton() == box.button(QMessageBox::Yes))
        return Answer::Yes;
    if (box.clickedButton() == box.button(QMessageBox::No))
        return Answer::No;
    return Answer::Closed;
}

void ShowInformation(QWidget *parent, const QString &text)
{
    // Closing by a signal: nobody waits for a box. Shown at the next start.
    if (g_closingBySignal) {
        StateFolder::deferMessage(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("InformationBox"));
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    aboveStartup(box);
    box.exec();
}

void ShowErrorBox(QWidget *parent, const QString &text)
{
    if (g_closingBySignal) {
        StateFolder::deferMessage(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Parlivre"), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    aboveStartup(box);
    box.exec();
}

void SetHelpSection(QWidget *window, const QString &section)
{
    window->setProperty("parlivreHelpSection", section);
}

QString HelpSection(const QWidget *window)
{
    return window ? window->property("parlivreHelpSection").toString() : QString();
}
