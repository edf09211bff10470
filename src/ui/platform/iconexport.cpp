// Writes the application icon as PNG files for the desktop's icon theme.
// usage: parlivre-icons FOLDER   (FOLDER/<size>x<size>/apps/parlivre.png)
#include "ui/platform/pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

int main(int argc, char **argv)
{
    // The offscreen platform lets the icons be drawn with no display at all; it must be set before
    // the application object is made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Exit code 2 means a wrong call and 1 means a file could not be written.
    if (argc < 2) {
        std::fprintf(stderr, "usage: parlivre-icons FOLDER\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        // If the folder cannot be made, the save below fails and reports it.
        QDir().mkpath(dir);
        // Each size is drawn directly at that pixel size with ratio 1; for example, 48 gives a 48
        // x 48 image in FOLDER/48x48/apps.
        if (!Pictures::appIconPixmap(size).save(dir + QStringLiteral("/parlivre.png"))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
