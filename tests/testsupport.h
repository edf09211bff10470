#pragma once
// Shared helpers for the window tests: a main window working on a book in a
// private temporary folder (its list model checked by QAbstractItemModelTester
// all along), and answering modal boxes from the test (modalanswer.h).
#include "ui/app/dial.h"
#include "ui/app/appsetup.h"
#include "core/phonebook/bookfile.h"
#include "core/phonebook/listmodel.h"
#include "core/phonebook/openbook.h"
#include "core/dialer/tapidial.h"
#include "coresupport.h"
#include "modalanswer.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStatusBar>
#include <QApplication>
#include <QPushButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace testsupport {

// The files of a data folder, hidden ones included, less the lock that marks
// the open book as in use (".<book>.lock"): what a user's folder holds.
inline QStringList dataFiles(const QString &folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeIf([](const QString &name) { return name.startsWith(u'.') && name.endsWith(QStringLiteral(".lock")); });
    return files;
}

// A window's child by object name, as a user finds a control by its caption.
template <typename T, typename P>
T *ctl(const P &window, const char *name)
{
    T *child = window->template findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}

// A main window whose data folder is a fresh temporary directory, given to
// its constructor: it opens its book there exactly as the program does at
// start, the book named on the command line.
struct MainFormFixture
{
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;

    QString path(const QString &name) const { return dir.path() + u'/' + name; }

    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        if (!coresupport::writeFile(path(name), bytes))
            qFatal("cannot write fixture %s", qPrintable(path(name)));
    }

    QByteArray readFile(const QString &name) const { return coresupport::readFile(path(name)); }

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
        // The book is named on the command line, as a user would; a missing
        // one (or a folder: only a file can be named) gives the default
        // book, without the missing-argument message.
        const QStringList args = QFileInfo(path(bookName)).isFile() ? QStringList{bookName} : QStringList{};
        // The window before goes first: it holds the book's lock.
        form.reset();
        form = std::make_unique<TMainForm>(args, dir.path() + u'/');
        // Owned by the model, so it never outlives it.
        auto *model = ctl<BookListModel>(form, "Model");
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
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
