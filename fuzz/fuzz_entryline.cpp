// PadField, LineField and BuildEntryLine on arbitrary fields and windows.
#include "fuzzcheck.h"
#include "core/phonebook/entryline.h"

#include <cstdint>

namespace {

bool trimmedEnds(const QByteArray &t)
{
    return t.isEmpty() || (static_cast<unsigned char>(t.front()) > 32 && static_cast<unsigned char>(t.back()) > 32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // Header: two positions, a width and a split point; the rest is text.
    const int from = data[0];
    const int to = data[1];
    const int width = data[2];
    const QByteArray rest(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));
    const qsizetype cut = rest.isEmpty() ? 0 : data[3] % (rest.size() + 1);
    const QByteArray text = rest.left(cut);
    const QByteArray fill = rest.mid(cut, 3);

    // PadField: the text is kept whole at its side, the fill makes up the rest.
    for (Align align : {Align::Left, Align::Right}) {
        const QByteArray p = PadField(text, width, align, fill);
        if (text.size() >= width || fill.isEmpty()) {
            FUZZ_CHECK(p == text);
        } else {
            FUZZ_CHECK(p.size() == text.size() + (width - text.size()) * fill.size());
            FUZZ_CHECK(align == Align::Left ? p.startsWith(text) : p.endsWith(text));
            if (fill.size() == 1)
                FUZZ_CHECK(p.size() == width);
        }
    }

    // LineField: a trimmed piece of the window, never more.
    const QByteArray f = LineField(rest, from, to);
    if (to < from || from < 1 || from > rest.size()) {
        FUZZ_CHECK(f.isEmpty());
    } else {
        const QByteArray window = rest.mid(from - 1, to - from + 1);
        FUZZ_CHECK(f == TrimControls(window));
        FUZZ_CHECK(trimmedEnds(f));
        FUZZ_CHECK(f.isEmpty() || window.contains(f));
    }

    // BuildEntryLine: fields within the edit limits read back through their
    // windows, and the line is exactly 68 bytes.
    const QByteArray name = rest.left(data[0] % (MaxNameLength + 1));
    const QByteArray remark = rest.mid(name.size(), data[1] % (MaxRemarkLength + 1));
    const QByteArray number = rest.mid(name.size() + remark.size(), data[2] % (MaxNumberLength + 1));
    const QByteArray line = BuildEntryLine(name, remark, number);
    FUZZ_CHECK(line.size() == EntryLineLength);
    FUZZ_CHECK(EntryName(line) == TrimControls(name));
    FUZZ_CHECK(EntryRemark(line) == TrimControls(remark));
    FUZZ_CHECK(EntryNumber(line) == TrimControls(number));
    FUZZ_CHECK(line.mid(20, 4) == "    " || name.size() > 20);
    FUZZ_CHECK(line[51] == ' ');

    // Any field, however long: the line starts with the name and ends with
    // the number, and nothing is cut.
    const QByteArray longLine = BuildEntryLine(text, fill, rest);
    FUZZ_CHECK(longLine.startsWith(text) && longLine.endsWith(rest));
    FUZZ_CHECK(longLine.size() >= EntryLineLength);
    return 0;
}
