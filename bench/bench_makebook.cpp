// Writes a reproducible benchmark book. usage: bench_makebook ENTRIES FILE
#include "benchdata.h"
#include "core/phonebook/bookfile.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    WriteBook(QString::fromLocal8Bit(argv[2]), makeBenchBook(atoi(argv[1])));
    return 0;
}
