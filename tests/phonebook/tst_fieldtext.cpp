// Text typed or pasted into the entry fields: a letter that Windows-1252
// lacks becomes its closest letter there, one without any is refused and
// named once in the status bar; letters the code page has stay as typed.
#include "testsupport.h"

#include <QKeyEvent>

using testsupport::ctl;
using testsupport::MainFormFixture;

// Each test builds a MainFormFixture, opens an empty book, shows the form and works on one line
// edit found by its object name.
class TestFieldText : public QObject
{
    Q_OBJECT
private slots:
    void pastedText_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("refused"); // "" when the status bar says nothing
        QTest::newRow("circumflex S") << QStringLiteral("Ŝmith") << QStringLiteral("Smith") << QString();
        // "ễ" becomes "ê", which the code page has, and "ă" becomes "a".
        QTest::newRow("Vietnamese") << QStringLiteral("Nguyễn Văn An") << QStringLiteral("Nguyên Van An") << QString();
        QTest::newRow("stroke letters") << QStringLiteral("Łukasz Đorđe") << QStringLiteral("Lukasz Dorde") << QString();
        QTest::newRow("code page letters stay") << QStringLiteral("Œuf à 5 €") << QStringLiteral("Œuf à 5 €") << QString();
        // An e followed by a combining acute accent becomes the single letter é.
        QTest::newRow("decomposed e acute") << QStringLiteral("Rene\u0301") << QStringLiteral("René") << QString();
        // The emoji is dropped, the blanks on both sides of it stay, and the status bar names it.
        QTest::newRow("emoji refused") << QStringLiteral("Ami 😀 bis") << QStringLiteral("Ami  bis")
                                       << QStringLiteral("😀");
        QTest::newRow("Greek refused") << QStringLiteral("Ωmega") << QStringLiteral("mega") << QStringLiteral("Ω");
        // "Établissements Dupon" is exactly 20 characters.
        QTest::newRow("longer than the field: cut to its 20 characters")
            << QStringLiteral("Établissements Dupont et fils") << QStringLiteral("Établissements Dupon") << QString();
    }
    void pastedText()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        QFETCH(QString, refused);
        MainFormFixture fx;
        fx.open({});
        fx.show();
        auto *edit = ctl<QLineEdit>(fx.form, "EditName");
        auto *status = ctl<QStatusBar>(fx.form, "StatusBar");
        edit->setFocus();
        // insert puts the whole text in at once, as a paste would, so it is filtered as one piece.
        edit->insert(pasted); // as a paste does
        QCOMPARE(edit->text(), kept);
        if (refused.isEmpty()) {
            QVERIFY(status->currentMessage().isEmpty());
        } else {
            QVERIFY2(status->currentMessage().contains(QStringLiteral("« %1 »").arg(refused)),
                     qPrintable(status->currentMessage()));
        }
    }

    void typedLetterBecomesClosest()
    {
        MainFormFixture fx;
        fx.open({});
        fx.show();
        auto *edit = ctl<QLineEdit>(fx.form, "EditRemark");
        edit->setFocus();
        // One key event per character, with the character as the event's text, as typing sends it.
        for (QChar c : QStringLiteral("Şahinź")) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
        QCOMPARE(edit->text(), QStringLiteral("Sahinz"));
        // Six letters in and six out: the caret ends after the last one.
        QCOMPARE(edit->cursorPosition(), 6);
    }
};

PARLIVRE_TEST_MAIN(TestFieldText)
#include "tst_fieldtext.moc"
