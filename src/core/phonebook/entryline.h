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

// The three reading windows.
inline QByteArray EntryName(const QByteArray &line) { return LineField(line, 1, 20); }
inline QByteArray EntryRemark(const QByteArray &line) { return LineField(line, 23, 49); }
inline QByteArray EntryNumber(const QByteArray &line) { return LineField(line, 50, 68); }

// Trims as LineField does, for comparing typed names with stored ones.
QByteArray TrimControls(const QByteArray &text);
// The same trim without a copy: a view into text.
QByteArrayView TrimmedView(QByteArrayView text);
// LineField(line, from, to) as a view into line, without a copy.
QByteArrayView FieldView(QByteArrayView line, int from, int to);
// EntryName(line) as a view into line.
inline QByteArrayView NameView(const QByteArray &line)
{
    return FieldView(line, 1, MaxNameLength);
}
