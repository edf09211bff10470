// Notes reader and writer: bytes read as notes and written back read the
// same; any text either writes and reads back with its line breaks made
// '\n', or is refused with an exception, never stored as '?'.
#include "fuzzcheck.h"
#include "core/notes/notefile.h"
#include "core/errors.h"

#include <cstdint>

namespace {

QString normalizedBreaks(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            out += u'\n';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // As a file: read, write, read.
    const QString text = NotesText(bytes);
    FUZZ_CHECK(!text.contains(u'\r'));
    const QByteArray written = NotesBytes(text);
    FUZZ_CHECK(NotesText(written) == text);
    FUZZ_CHECK(NotesBytes(NotesText(written)) == written);
    // Only line ends change: every other byte is kept in order.
    QByteArray a = bytes, b = written;
    a.replace("\r", "").replace("\n", "");
    b.replace("\r", "").replace("\n", "");
    FUZZ_CHECK(a == b);

    // As typed text (UTF-16 units, lone surrogates included).
    const QString typed = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    try {
        const QByteArray out = NotesBytes(typed);
        FUZZ_CHECK(!out.contains('?') || typed.contains(u'?'));
        FUZZ_CHECK(NotesText(out) == normalizedBreaks(typed));
    } catch (const Exception &e) {
        FUZZ_CHECK(!e.message().isEmpty());
    }
    return 0;
}
