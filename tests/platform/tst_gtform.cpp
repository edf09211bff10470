// The window-sizing layer on a bare window: each window event reaches its
// handler once, with or without key preview; key preview sees a key before
// the focused control and can keep it; controls destroyed or moved away
// after the design was taken are left alone; the close query decides.
#include "ui/platform/gtform.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

class TestGTForm : public QObject
{
    Q_OBJECT
private slots:
    // Each row runs the event test once: without a key handler, and with one that keeps no key.
    void eventsReachHandlersOnce_data();
    void eventsReachHandlersOnce();
    void keyPreview();
    void controlsGoneAreLeftAlone();
    void closeQueryDecides();
};

void TestGTForm::eventsReachHandlersOnce_data()
{
    QTest::addColumn<bool>("keyPreview");
    QTest::newRow("window alone") << false;
    QTest::newRow("with key preview") << true;
}

void TestGTForm::eventsReachHandlersOnce()
{
    QFETCH(bool, keyPreview);
    QWidget form;
    form.resize(200, 100);
    auto *edit = new QLineEdit(&form);
    edit->setGeometry(10, 10, 100, 20);
    // The design size given equals the form's size, so the form starts at scale 1.
    auto *gt = new GTForm(&form, QSize(200, 100));
    int shows = 0, activations = 0, creates = 0;
    gt->GTOnCreate = [&] { ++creates; };
    gt->GTOnShow = [&] { ++shows; };
    gt->GTOnActivate = [&] { ++activations; };
    if (keyPreview)
        gt->GTOnKeyDown = [](int, Qt::KeyboardModifiers, bool &) {};
    // The design is taken before create(), so the controls placed above are what later resizes
    // scale.
    gt->captureDesign();
    gt->create();
    QCOMPARE(creates, 1);

    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(shows, 1);
    QCOMPARE(activations, 1);

    form.resize(400, 200);
    // Doubling the form from 200x100 to 400x200 doubles every side: the edit at (10,10,100,20)
    // becomes (20,20,200,40). QTRY is used because the new size arrives through the event loop.
    QTRY_COMPARE(edit->geometry(), QRect(20, 20, 200, 40));
}

void TestGTForm::keyPreview()
{
    QWidget form;
    form.resize(200, 100);
    auto *edit = new QLineEdit(&form);
    edit->setGeometry(10, 10, 100, 20);
    auto *gt = new GTForm(&form, QSize(200, 100));
    QList<int> seen;
    gt->GTOnKeyDown = [&](int key, Qt::KeyboardModifiers, bool &handled) {
        seen << key;
        // Only B is kept, so the edit receives A and C and ends up holding "ac".
        handled = key == Qt::Key_B;
    };
    gt->captureDesign();

    // Another window: its keys are its own.
    QLineEdit other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    other.setFocus();
    QTRY_VERIFY(other.hasFocus());
    QTest::keyClick(&other, Qt::Key_A);
    QCOMPARE(other.text(), QStringLiteral("a"));
    // The handler is never called for keys that belong to another window.
    QVERIFY(seen.isEmpty());

    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_A);
    QTest::keyClick(edit, Qt::Key_B);
    QTest::keyClick(edit, Qt::Key_C);
    QCOMPARE(seen, (QList<int>{Qt::Key_A, Qt::Key_B, Qt::Key_C}));
    QCOMPARE(edit->text(), QStringLiteral("ac"));
}

void TestGTForm::controlsGoneAreLeftAlone()
{
    QWidget form;
    form.resize(200, 100);
    QWidget elsewhere;
    auto *kept = new QLineEdit(&form);
    kept->setGeometry(10, 10, 100, 20);
    // The QPointer lets the test delete this control after the design was taken.
    QPointer<QLineEdit> destroyed = new QLineEdit(&form);
    auto *moved = new QLineEdit(&form);
    auto *gt = new GTForm(&form, QSize(200, 100));
    gt->captureDesign();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    delete destroyed;
    // Moving the control to another parent takes it out of the form, so rescaling must not move it
    // back.
    moved->setParent(&elsewhere);
    moved->setGeometry(1, 2, 30, 40);
    form.resize(400, 200);
    QTRY_COMPARE(kept->geometry(), QRect(20, 20, 200, 40));
    QCOMPARE(moved->geometry(), QRect(1, 2, 30, 40));
    // An explicit rescale must also skip the moved control.
    gt->rescale();
    QCOMPARE(moved->geometry(), QRect(1, 2, 30, 40));
}

void TestGTForm::closeQueryDecides()
{
    QWidget form;
    auto *gt = new GTForm(&form, QSize(200, 100));
    bool allow = false;
    int closes = 0;
    // The close query passes allow through, so the first close is refused and the second is
    // accepted.
    gt->GTOnCloseQuery = [&](bool &canClose) { canClose = allow; };
    gt->GTOnClose = [&] { ++closes; };
    gt->captureDesign();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // close() returns false when the query refuses, the form stays shown, and GTOnClose is not
    // called.
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    QCOMPARE(closes, 0);

    allow = true;
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QCOMPARE(closes, 1);
}

QTEST_MAIN(TestGTForm)
#include "tst_gtform.moc"
