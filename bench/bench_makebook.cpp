// Writes a reproducible benchmark book, in no order (opening it sorts it) or,
// with "sorted", in list order as the program saves it.
// usage: bench_makebook ENTRIES FILE [sorted]
#include "benchdata.h"
#include "filesupport.h"
#include "core/phonebook/bookfile.h"
#include "core/phonebook/booklist.h"

#include <QCoreApplication>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QList<QByteArray> lines = makeBenchBook(atoi(argv[1]));
    if (argc > 3 && std::strcmp(argv[3], "sorted") == 0) {
        BookList list;
        list.assign(std::move(lines));
        lines = list.lines();
    }
    WriteBook(QString::fromLocal8Bit(argv[2]), lines);
    return 0;
}
