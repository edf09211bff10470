// CSV reader: any bytes are read or refused with a French message naming the
// file; what is read fits into entry lines that go out as CSV and come back
// the same, but for a number holding " ::: ", which Google's format reads as
// two numbers.
#include "fuzzinterchange.h"
#include "core/interchange/csv.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkContacts(bytes, QStringLiteral("contacts.csv"), ReadCsv, WriteCsv,
                  [](const Contact &c) { return !c.number.contains(QStringLiteral(" ::: ")); });
    return 0;
}
