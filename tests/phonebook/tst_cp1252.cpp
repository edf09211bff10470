// Windows-1252 closest letters: what has a byte stays, what has none becomes
// its nearest letter there, and what has no such letter is named.
#include "core/files/cp1252.h"

#include <QTest>

class TestCp1252 : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the input, the text fold must return and the characters it must report as
    // having no Windows-1252 form. An empty third column means every character was either kept or
    // given a replacement.
    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::addColumn<QString>("unkept");

        QTest::newRow("plain ASCII") << QStringLiteral("Dupont 01 23") << QStringLiteral("Dupont 01 23") << QString();
        QTest::newRow("œ € é stay") << QStringLiteral("œuf € é Ÿ Š") << QStringLiteral("œuf € é Ÿ Š") << QString();
        // U+0081, U+008D and U+009D come back unchanged and unreported, so fold counts these code
        // points as encodable.
        QTest::newRow("undefined bytes stay") << QStringLiteral("\u0081\u008d\u009d") << QStringLiteral("\u0081\u008d\u009d")
                                              << QString();
        // A letter with two marks loses only the mark the code page lacks. ễ (circumflex and
        // tilde) and ệ (circumflex and dot below) both end as ê.
        QTest::newRow("ễ keeps its circumflex") << QStringLiteral("Nguyễn") << QStringLiteral("Nguyên") << QString();
        QTest::newRow("ệ: dot below goes, circumflex stays") << QStringLiteral("ệ") << QStringLiteral("ê") << QString();
        QTest::newRow("Ŝ") << QStringLiteral("Ŝmith") << QStringLiteral("Smith") << QString();
        QTest::newRow("ă") << QStringLiteral("Văn An") << QStringLiteral("Van An") << QString();
        QTest::newRow("ǖ keeps the diaeresis") << QStringLiteral("ǖ") << QStringLiteral("ü") << QString();
        // Letters already in the code page keep their accent while the others fall back to the
        // base letter: ó and á stay, ź and ř become z and r.
        QTest::newRow("Polish and Czech") << QStringLiteral("Łódź Dvořák") << QStringLiteral("Lódz Dvorák")
                                          << QString();
        // Stroke letters have no Unicode decomposition, yet Ł, ł and ę still come out as L, l and
        // e.
        QTest::newRow("stroke letters") << QStringLiteral("Łukasz Wałęsa") << QStringLiteral("Lukasz Walesa") << QString();
        QTest::newRow("Đ đ") << QStringLiteral("Đorđe") << QStringLiteral("Dorde") << QString();
        // ı has no byte and becomes i, while ç has one and stays.
        QTest::newRow("dotless ı") << QStringLiteral("Kılıç") << QStringLiteral("Kiliç") << QString();
        QTest::newRow("Ħ ħ Ŧ ŧ ĸ") << QStringLiteral("Ħħ Ŧŧ ĸ") << QStringLiteral("Hh Tt k") << QString();
        QTest::newRow("Ŀ ŀ: the middle dot goes") << QStringLiteral("Ŀŀ") << QStringLiteral("Ll") << QString();
        QTest::newRow("Ø ø stay, ĳ Ĳ split") << QStringLiteral("Øø ĳ Ĳ") << QStringLiteral("Øø ij IJ") << QString();
        // ı followed by a combining diaeresis gives ï, so the dotless letter is mapped to i before
        // the mark is composed onto it.
        QTest::newRow("ı with a diaeresis typed after it") << QStringLiteral("Mo\u0131\u0308se") << QStringLiteral("Moïse")
                                                         << QString();
        // Decomposed input is composed first: e with U+0301 is é, and e with circumflex and tilde
        // keeps only the circumflex.
        QTest::newRow("decomposed é composes") << QStringLiteral("e\u0301") << QStringLiteral("é") << QString();
        QTest::newRow("decomposed ễ") << QStringLiteral("e\u0302\u0303") << QStringLiteral("ê") << QString();
        // A combining mark that forms no encodable letter with its base is dropped without being
        // reported.
        QTest::newRow("mark without a composed form dropped") << QStringLiteral("n\u0331") << QStringLiteral("n")
                                                              << QString();
        // Compatibility forms fold to plain letters, including a character outside the BMP that
        // arrives as a surrogate pair.
        QTest::newRow("ligature ﬁ") << QStringLiteral("ﬁn") << QStringLiteral("fin") << QString();
        QTest::newRow("full-width letters") << QStringLiteral("ＡＢ１") << QStringLiteral("AB1") << QString();
        QTest::newRow("mathematical bold, surrogate pair") << QStringLiteral("\U0001D400") << QStringLiteral("A")
                                                           << QString();
        // ǆ splits into d and ž, and ž keeps its caron because it has a byte.
        QTest::newRow("ǆ into d and ž") << QStringLiteral("ǆ") << QStringLiteral("dž") << QString();
        QTest::newRow("en space is a space") << QStringLiteral("a\u2002b") << QStringLiteral("a b") << QString();
        // A Unicode space becomes an ordinary space, but the spacing ring U+02DA is removed and
        // reported.
        QTest::newRow("spacing ring is no blank") << QStringLiteral("a\u02dab") << QStringLiteral("ab")
                                                  << QStringLiteral("\u02da");
        // A dropped character is reported once however often it occurs.
        QTest::newRow("emoji named once") << QStringLiteral("a😀b😀") << QStringLiteral("ab") << QStringLiteral("😀");
        // The variation selector goes with its emoji and is not reported on its own.
        QTest::newRow("emoji with its variation selector") << QStringLiteral("☎\ufe0f 12") << QStringLiteral(" 12")
                                                           << QStringLiteral("☎");
        QTest::newRow("joiner dropped silently") << QStringLiteral("a\u200db") << QStringLiteral("ab") << QString();
        // Greek and Cyrillic letters vanish while the spaces around them stay. They are reported
        // in order of first appearance, with no repeats.
        QTest::newRow("Greek and Cyrillic named in order") << QStringLiteral("Ωé Ж Ω") << QStringLiteral("é  ")
                                                           << QStringLiteral("ΩЖ");
        // A combining mark with no base letter before it is removed and reported.
        QTest::newRow("lone combining mark") << QStringLiteral("\u0301a") << QStringLiteral("a") << QStringLiteral("\u0301");
        QTest::newRow("empty") << QString() << QString() << QString();
    }
    // Checks both outputs of fold. It then checks that fold called without a report pointer also
    // returns text with nothing unencodable left.
    void fold()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QFETCH(QString, unkept);
        QString got;
        QCOMPARE(Cp1252::fold(text, &got), folded);
        QCOMPARE(got, unkept);
        QVERIFY(Cp1252::unencodable(Cp1252::fold(text)).isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestCp1252)
#include "tst_cp1252.moc"
