#pragma once
// Shared helpers for the window tests: a main window working on a book in a
// private temporary folder, and answering modal boxes from the test.
#include "app/dial.h"
#include "app/frenchtexts.h"
#include "phonebook/bookfile.h"
#include "phonebook/listmodel.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace testsupport {

// A main window whose data folder is a fresh temporary directory. The window
// is built as the program builds it (the executable's folder holds no book,
// so it starts empty), then pointed at the temporary folder and made to load
// its book there exactly as at start.
struct MainFormFixture
{
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;

    QString path(const QString &name) const { return dir.path() + u'/' + name; }

    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write fixture %s", qPrintable(path(name)));
        f.write(bytes);
    }

    QByteArray readFile(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    bool exists(const QString &name) const { return QFile::exists(path(name)); }

    // Writes lines (CR LF) as bookName unless bytes is given, then opens it.
    void open(const QList<QByteArray> &lines, const QString &bookName = QStringLiteral("List.dat"))
    {
        openBytes(JoinBook(lines), bookName);
    }

    void openBytes(const QByteArray &bytes, const QString &bookName = QStringLiteral("List.dat"), bool write = true)
    {
        if (write)
            writeFile(bookName, bytes);
        form = std::make_unique<TMainForm>();
        form->DataDir = dir.path() + u'/';
        form->BookFile = path(bookName);
        // Buttons back to their design states, as before the load at start.
        form->BtnAdd->setEnabled(false);
        form->BtnModif->setEnabled(true);
        form->BtnDelete->setEnabled(true);
        form->BtnDial->setEnabled(true);
        form->LoadBook();
        form->UpdateCaption();
        form->ShowEntryCount();
    }

    void show()
    {
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    template <typename T>
    T *child(const char *name) const
    {
        return form->findChild<T *>(QString::fromLatin1(name));
    }
};

struct SeenBox
{
    QString title;
    QString text;
    QStringList buttons;
    bool seen = false;
    // Lives as long as the box record: a timer still waiting for a box after
    // its test has ended must neither write into it nor answer a later box.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

// Arms a timer that answers the next modal window: clicks the button whose
// text, without '&', equals buttonText, or closes the window when buttonText
// is empty. What the box showed is recorded in *seen.
inline void answerNextModal(const QString &buttonText, SeenBox *seen = nullptr, int attempts = 200,
                            std::weak_ptr<int> guard = {})
{
    if (seen && guard.expired())
        guard = seen->alive;
    QTimer::singleShot(10, qApp, [=] {
        if (seen && guard.expired())
            return;
        QWidget *w = QApplication::activeModalWidget();
        if (!w) {
            if (attempts > 0)
                answerNextModal(buttonText, seen, attempts - 1, guard);
            return;
        }
        if (seen) {
            seen->seen = true;
            seen->title = w->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(w))
                seen->text = box->text();
            for (auto *b : w->findChildren<QAbstractButton *>())
                seen->buttons << b->text().remove(u'&');
        }
        if (buttonText.isEmpty()) {
            w->close();
            return;
        }
        for (auto *b : w->findChildren<QAbstractButton *>()) {
            if (b->text().remove(u'&') == buttonText) {
                b->click();
                return;
            }
        }
        qWarning("answerNextModal: no button %s", qPrintable(buttonText));
        w->close();
    });
}

} // namespace testsupport

// QTEST_MAIN with the application set up as the program sets it up.
#define PARLIVRE_TEST_MAIN(TestClass)                                                                  \
    int main(int argc, char *argv[])                                                                   \
    {                                                                                                  \
        QApplication app(argc, argv);                                                                  \
        SetupApplication(app);                                                                         \
        TestClass tc;                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                          \
    }
