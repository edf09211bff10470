// Book reader and writer: any bytes read as a book, written back and read
// again give the same lines; what is written is exactly CR LF ended lines.
#include "fuzzcheck.h"
#include "core/phonebook/bookfile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const BookText first = SplitBook(bytes);

    // The NUL rule: the text ends at the first NUL, nothing else is dropped.
    const qsizetype nul = bytes.indexOf('\0');
    FUZZ_CHECK(first.nulOffset == nul);
    FUZZ_CHECK(first.bytesIgnored == (nul < 0 ? 0 : bytes.size() - nul));
    const QByteArray read = nul < 0 ? bytes : bytes.left(nul);

    qsizetype kept = 0;
    for (const QByteArray &line : first.lines) {
        FUZZ_CHECK(!line.contains('\r') && !line.contains('\n') && !line.contains('\0'));
        kept += line.size();
    }
    // Every byte that is not a line end is kept.
    FUZZ_CHECK(kept == read.size() - read.count('\r') - read.count('\n'));

    const QByteArray written = JoinBook(first.lines);
    const BookText second = SplitBook(written);
    FUZZ_CHECK(second.nulOffset == -1);
    FUZZ_CHECK(second.lines == first.lines);
    FUZZ_CHECK(JoinBook(second.lines) == written);
    FUZZ_CHECK(written.size() == kept + 2 * first.lines.size());

    // A text already in the written form comes back byte for byte.
    if (nul < 0 && (read.isEmpty() || read.endsWith("\r\n"))) {
        bool canonical = true;
        for (qsizetype i = 0; i < read.size() && canonical; ++i) {
            if (read[i] == '\n' && (i == 0 || read[i - 1] != '\r'))
                canonical = false;
            if (read[i] == '\r' && (i + 1 >= read.size() || read[i + 1] != '\n'))
                canonical = false;
        }
        if (canonical)
            FUZZ_CHECK(written == read);
    }
    return 0;
}
