// vCard reader: any bytes are read or refused with a French message naming
// the file; what is read fits into entry lines that go out as vCard (folded
// at 75 octets) and come back the same.
#include "fuzzinterchange.h"
#include "core/interchange/vcardreader.h"
#include "core/interchange/vcardwriter.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkContacts(bytes, QStringLiteral("contacts.vcf"), ReadVCard, [](const QList<Contact> &entries) {
        const QByteArray out = WriteVCard(entries);
        for (const QByteArray &line : out.split('\n'))
            FUZZ_CHECK(line.size() <= 76 && (line.isEmpty() || (static_cast<unsigned char>(line[0]) & 0xC0) != 0x80));
        return out;
    });
    return 0;
}
