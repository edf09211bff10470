#pragma once
// One phone-book entry is one fixed-layout line of Windows-1252 bytes:
// name in 1..22 (left), two blanks, remark in 25..51 (left), one blank,
// number in 53..68 (right). Positions are counted from 1.
#include <QByteArray>
#include <QByteArrayView>

enum class Align { Left, Right };

constexpr int NameWidth = 22;
constexpr int RemarkWidth = 27;
constexpr int NumberWidth = 16;
constexpr int EntryLineLength = 68;
constexpr int MaxNameLength = 20;
constexpr int MaxRemarkLength = 25;
constexpr int MaxNumberLength = 16;

// Text followed (Left) or preceded (Right) by enough copies of Fill to reach
// Width; a text already as long as Width, or longer, comes back unchanged.
QByteArray PadField(const QByteArray &text, int width, Align align, const QByteArray &fill);

// Bytes From..To (1-based, inclusive) of Line, every byte <= 32 removed from
// both ends. Positions past the end give nothing; To < From gives "".
QByteArray LineField(const QByteArray &line, int from, int to);

// Name, remark and number as one 68-byte line (longer when a field overflows).
QByteArray BuildEntryLine(const QByteArray &name, const QByteArray &remark, const QByteArray &number);

// The reading windows: positions From..To of a line, counted from 1. No
// column number is written anywhere else.
struct FieldWindow
{
    int from;
    int to;
    constexpr int width() const { return to - from + 1; }
};
// The whole name field: the person's name as the list shows it and as it
// leaves the book (export, listing, synchronisation).
constexpr FieldWindow NameField{1, NameWidth};
// The described name window: the name as the edit field, the dialer and the
// printed list read it, and the name of the entry's notes file (NoteFile).
constexpr FieldWindow NameWindow{1, MaxNameLength};
// The remark's and the number's windows, with the blanks in front of them.
constexpr FieldWindow RemarkWindow{23, 49};
constexpr FieldWindow NumberWindow{50, EntryLineLength};

inline QByteArray LineField(const QByteArray &line, FieldWindow w) { return LineField(line, w.from, w.to); }

// The person's name: the whole name field, characters 1 to 22, trimmed.
inline QByteArray EntryName(const QByteArray &line) { return LineField(line, NameField); }
// The name as the name window (characters 1 to 20) reads it: what the edit
// field shows, the dialer calls, the printed list prints and the notes file
// is named after. Equal to EntryName for every name of 20 characters or less.
inline QByteArray ShownName(const QByteArray &line) { return LineField(line, NameWindow); }
inline QByteArray EntryRemark(const QByteArray &line) { return LineField(line, RemarkWindow); }
inline QByteArray EntryNumber(const QByteArray &line) { return LineField(line, NumberWindow); }

// Trims as LineField does, for comparing typed names with stored ones.
QByteArray TrimControls(const QByteArray &text);
// The same trim without a copy: a view into text.
QByteArrayView TrimmedView(QByteArrayView text);
// LineField(line, from, to) as a view into line, without a copy.
QByteArrayView FieldView(QByteArrayView line, int from, int to);
inline QByteArrayView FieldView(QByteArrayView line, FieldWindow w) { return FieldView(line, w.from, w.to); }
// ShownName(line) as a view into line.
inline QByteArrayView ShownNameView(const QByteArray &line)
{
    return FieldView(line, NameWindow);
}
