/*
 * Reads a phone label, vCard type or column name as words, each word giving a kind of number, a
 * place, or nothing. The result is then rendered in three ways: French words, vCard TYPE values
 * and Google Contacts labels. classify does the reading for every caller. The three renderers
 * differ only in what they output and in how they treat a label holding a word outside the table.
 */
#include "core/interchange/phonetypes.h"

#include "core/interchange/textdecoding.h"

#include <QStringList>

#include <array>

namespace {

// The order ranks the kinds: when a label names several, the earliest listed wins, so "fax mobile"
// is a mobile; Switchboard is the exception. KindWords and KindTypes are indexed by this enum, so
// a kind added here needs an entry at the same place in each.
enum Kind { Mobile, Fax, Pager, Car, Video, Isdn, Modem, Message, Textphone, Main, Switchboard, Assistant,
            Callback, Radio, Telex, KindCount };
enum Place { Home, Work, Office, PlaceCount };

constexpr std::array<const char *, KindCount> KindWords = {
    "mobile", "fax", "bipeur", "voiture", "visio", "RNIS", "modem", "messagerie", "téléscripteur",
    "principal", "standard", "assistant", "rappel", "radio", "télex"};
// Indexed by Place. Work and Office stay distinct here, although vCard and Google both turn Office
// into Work.
constexpr std::array<const char *, PlaceCount> PlaceWords = {"domicile", "travail", "bureau"};

struct Word
{
    const char *key;
    int kind;  // -1: none
    int place; // -1: none
};

// Words of labels, vCard types and column names (in matchKey form). A word
// with neither kind nor place says nothing about the number.
constexpr Word Words[] = {
    {"mobile", Mobile, -1}, {"cell", Mobile, -1}, {"cellular", Mobile, -1}, {"cellulaire", Mobile, -1},
    {"portable", Mobile, -1}, {"gsm", Mobile, -1}, {"iphone", Mobile, -1}, {"mob", Mobile, -1},
    {"fax", Fax, -1}, {"telecopie", Fax, -1}, {"telecopieur", Fax, -1},
    {"pager", Pager, -1}, {"bipeur", Pager, -1}, {"radiomessagerie", Pager, -1},
    {"car", Car, -1}, {"voiture", Car, -1}, {"video", Video, -1}, {"visio", Video, -1},
    {"isdn", Isdn, -1}, {"rnis", Isdn, -1}, {"modem", Modem, -1}, {"msg", Message, -1},
    {"messagerie", Message, -1}, {"textphone", Textphone, -1}, {"tty", Textphone, -1}, {"tdd", Textphone, -1},
    {"ats", Textphone, -1}, {"main", Main, -1}, {"primary", Main, -1}, {"principal", Main, -1},
    {"standard", Switchboard, -1}, {"company", Switchboard, -1}, {"societe", Switchboard, -1},
    {"assistant", Assistant, -1}, {"assistante", Assistant, -1}, {"callback", Callback, -1},
    {"radio", Radio, -1}, {"telex", Telex, -1},
    {"home", -1, Home}, {"domicile", -1, Home}, {"maison", -1, Home}, {"personal", -1, Home},
    {"perso", -1, Home}, {"personnel", -1, Home}, {"work", -1, Work}, {"travail", -1, Work},
    {"pro", -1, Work}, {"professionnel", -1, Work}, {"business", -1, Office}, {"office", -1, Office},
    {"bureau", -1, Office},
    {"voice", -1, -1}, {"pref", -1, -1}, {"other", -1, -1}, {"autre", -1, -1}, {"phone", -1, -1},
    {"telephone", -1, -1}, {"tel", -1, -1}, {"numero", -1, -1}, {"number", -1, -1}, {"n", -1, -1},
    {"no", -1, -1}, {"de", -1, -1}, {"du", -1, -1}, {"d", -1, -1}, {"l", -1, -1}, {"s", -1, -1},
    {"internet", -1, -1}, {"text", -1, -1}, {"x", -1, -1}, {"type", -1, -1},
};

// A linear scan that returns the first entry whose key equals the word exactly.
const Word *findWord(const QString &key)
{
    for (const Word &w : Words)
        if (key == QLatin1StringView(w.key))
            return &w;
    return nullptr;
}

} // namespace

namespace {

// The kind and place that the words of a label give; false when a word of
// its own is found (keepOwnWords) or the label says nothing.
struct Type
{
    int kind = -1;
    int place = -1;
    bool ownWords = false;
};

Type classify(const QString &label)
{
    QString text = label.trimmed();
    // Apple's own labels: "_$!<HomeFAX>!$_".
    if (text.startsWith(u"_$!<") && text.endsWith(u">!$_")) {
        // Strips the four-character markers on each side, so "_$!<HomeFAX>!$_" becomes "HomeFAX",
        // which then becomes "Home fax" so that each word is looked up on its own.
        text = text.mid(4, text.size() - 8);
        static const QStringList joined = {QStringLiteral("HomeFAX"), QStringLiteral("WorkFAX"),
                                           QStringLiteral("OtherFAX")};
        for (const QString &j : joined)
            if (text.compare(j, Qt::CaseInsensitive) == 0)
                text = text.left(text.size() - 3) + QStringLiteral(" fax");
    }
    const QStringList keys = interchange::matchKey(text).split(u' ', Qt::SkipEmptyParts);
    Type t;
    for (const QString &k : keys) {
        // All-digit words, such as the 1 of "Phone 1", say nothing and are not counted as words of
        // the label's own.
        bool digits = true;
        for (QChar c : k)
            digits = digits && c.isDigit();
        if (digits)
            continue;
        const Word *w = findWord(k);
        if (!w) {
            t.ownWords = true;
            continue;
        }
        // The company's main number is its switchboard.
        if (w->kind >= 0 && t.kind != Switchboard && (t.kind < 0 || w->kind < t.kind || w->kind == Switchboard))
            t.kind = w->kind;
        // The first place word wins, so "home work" is Home.
        if (w->place >= 0 && t.place < 0)
            t.place = w->place;
    }
    // A switchboard is the company's, wherever it is.
    if (t.kind == Switchboard)
        t.place = -1;
    return t;
}

} // namespace

QString interchange::phoneType(const QString &label, bool keepOwnWords)
{
    const Type t = classify(label);
    // A label with any unknown word comes back trimmed but otherwise as written, so "Mobile
    // chalet" stays "Mobile chalet".
    if (t.ownWords && keepOwnWords)
        return label.trimmed();
    QString out;
    if (t.kind >= 0)
        out = QString::fromUtf8(KindWords[t.kind]);
    // The kind comes first, then the place: "Work Mobile" gives "mobile travail". A label made
    // only of neutral known words, such as "Phone", gives an empty string.
    if (t.place >= 0)
        out += (out.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromUtf8(PlaceWords[t.place]);
    return out;
}

QString VCardPhoneType(const QString &remark)
{
    const Type t = classify(remark);
    // Any word of the label's own, or no kind and no place, gives no type at all rather than a
    // partial one.
    if (t.ownWords || (t.kind < 0 && t.place < 0))
        return {};
    // vCard's own types where there is one; an x-name (which other address
    // books show as "other" and this reader reads back) where there is none.
    static constexpr std::array<const char *, KindCount> KindTypes = {
        "CELL", "FAX", "PAGER", "CAR", "VIDEO", "ISDN", "MODEM", "MSG", "TEXTPHONE",
        "MAIN", "X-STANDARD", "X-ASSISTANT", "X-CALLBACK", "X-RADIO", "X-TELEX"};
    static constexpr std::array<const char *, PlaceCount> PlaceTypes = {"HOME", "WORK", "WORK"};
    QStringList types;
    if (t.kind >= 0)
        types << QLatin1StringView(KindTypes[t.kind]);
    // classify cleared the switchboard's place, so WORK appears only once: "company" gives
    // "X-STANDARD,WORK".
    if (t.kind == Switchboard)
        types << QStringLiteral("WORK");
    if (t.place >= 0)
        types << QLatin1StringView(PlaceTypes[t.place]);
    return types.join(u',');
}

QString GooglePhoneLabel(const QString &remark)
{
    const Type t = classify(remark);
    if (t.ownWords || (t.kind < 0 && t.place < 0))
        return {};
    static const char *const Places[] = {"Home", "Work", "Work"};
    switch (t.kind) {
    // Reached only with a valid place, since a label with both kind and place negative returned
    // above.
    case -1: return QLatin1StringView(Places[t.place]);
    case Mobile: return t.place == Work || t.place == Office ? QStringLiteral("Work Mobile") : QStringLiteral("Mobile");
    case Fax: return t.place < 0 ? QStringLiteral("Other Fax") : QLatin1StringView(Places[t.place]) + QStringLiteral(" Fax");
    case Pager: return QStringLiteral("Pager");
    case Main: return QStringLiteral("Main");
    case Switchboard: return QStringLiteral("Company Main");
    // Car, video and the other kinds that have no Google label give an empty string.
    default: return QString();
    }
}

QString FrenchPhoneType(const QString &label)
{
    // A label holding words of its own comes back as written.
    return interchange::phoneType(label, true);
}

