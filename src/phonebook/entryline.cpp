/*
 * Builds and reads fixed-width entry lines: the name, two blanks, the remark, one blank, then the
 * right-aligned number, each padded with spaces to the widths from entryline.h. Fields are read
 * back by 1-based column ranges and trimmed.
 */
#include "phonebook/entryline.h"

// Text longer than width is returned whole, not cut, so a long field shifts the columns that
// follow it.
QByteArray PadField(const QByteArray &text, int width, Align align, const QByteArray &fill)
{
    const qsizetype missing = qsizetype(width) - text.size();
    if (missing <= 0 || fill.isEmpty())
        return text;
    const QByteArray padding = fill.repeated(missing);
    return align == Align::Right ? padding + text : text + padding;
}

QByteArray TrimControls(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Strips bytes up to 32, that is spaces and control characters, from both ends only; bytes
    // inside the field are kept.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QByteArray LineField(const QByteArray &line, int from, int to)
{
    // Columns are 1-based and inclusive: from=3, to=5 takes offsets 2 to 4, and a range that runs
    // past the end of the line is cut short by mid.
    if (to < from || from < 1)
        return {};
    const qsizetype start = from - 1;
    if (start >= line.size())
        return {};
    return TrimControls(line.mid(start, qsizetype(to) - from + 1));
}

QByteArray BuildEntryLine(const QByteArray &name, const QByteArray &remark, const QByteArray &number)
{
    static const QByteArray blank(" ");
    return PadField(name, NameWidth, Align::Left, blank) + "  "
         + PadField(remark, RemarkWidth, Align::Left, blank) + " "
         + PadField(number, NumberWidth, Align::Right, blank);
}
