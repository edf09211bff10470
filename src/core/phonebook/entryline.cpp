/*
 * Builds and reads fixed-layout entry lines: pads fields, slices 1-based windows and trims bytes
 * up to 32 from both ends, mostly as views so that a read makes no copy.
 */
#include "core/phonebook/entryline.h"

#include <cstring>

QByteArray PadField(const QByteArray &text, int width, Align align, const QByteArray &fill)
{
    const qsizetype missing = qsizetype(width) - text.size();
    if (missing <= 0 || fill.isEmpty())
        return text;
    const QByteArray padding = fill.repeated(missing);
    return align == Align::Right ? padding + text : text + padding;
}

QByteArrayView TrimmedView(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // The cast keeps bytes 128–255, the accented Windows-1252 letters, from reading as negative
    // and being trimmed with the blanks.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

QByteArray TrimControls(const QByteArray &text)
{
    const QByteArrayView t = TrimmedView(text);
    return t.size() == text.size() ? text : t.toByteArray();
}

QByteArrayView FieldView(QByteArrayView line, int from, int to)
{
    if (to < from || from < 1)
        return {};
    const qsizetype start = from - 1;
    if (start >= line.size())
        return {};
    // For RemarkWindow 23..49 on a 30-byte line, start is 22 and the length is min(8, 27) = 8.
    return TrimmedView(line.sliced(start, qMin<qsizetype>(line.size() - start, qsizetype(to) - from + 1)));
}

QByteArray LineField(const QByteArray &line, int from, int to)
{
    return FieldView(line, from, to).toByteArray();
}

QByteArray BuildEntryLine(const QByteArray &name, const QByteArray &remark, const QByteArray &number)
{
    // PadField(name, 22, left, " ") + "  " + PadField(remark, 27, left, " ")
    // + " " + PadField(number, 16, right, " "), in one allocation: an import
    // builds lines by the thousand.
    const qsizetype n = qMax<qsizetype>(name.size(), NameWidth);
    const qsizetype r = qMax<qsizetype>(remark.size(), RemarkWidth);
    const qsizetype m = qMax<qsizetype>(number.size(), NumberWidth);
    // Normally 22+2+27+1+16 = 68 bytes. A 25-byte name gives n = 25 and a 71-byte line, with the
    // remark shifted 3 bytes right. The number always ends the line, placed m - number.size()
    // bytes into its field.
    QByteArray line(n + 2 + r + 1 + m, ' ');
    char *p = line.data();
    std::memcpy(p, name.constData(), size_t(name.size()));
    std::memcpy(p + n + 2, remark.constData(), size_t(remark.size()));
    std::memcpy(p + n + 2 + r + 1 + (m - number.size()), number.constData(), size_t(number.size()));
    return line;
}
