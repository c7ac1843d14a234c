// Writes each fuzz target's seed corpus into <folder>/<target>/, for scripts/fuzz.sh.
#include "seeds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

// Returns 2 for wrong usage and 1 at the first target without seeds or file that cannot be
// written; files written before that stay.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const QByteArray &target : fuzzseeds::targets) {
        const QString folder = root.filePath(QString::fromLatin1(target));
        // Missing parent folders are made too, and an existing folder is fine, so a corpus can be
        // written again in place.
        QDir().mkpath(folder);
        const auto seeds = fuzzseeds::seedsFor(target);
        if (seeds.isEmpty()) {
            std::fprintf(stderr, "no seeds for %s\n", target.constData());
            return 1;
        }
        for (const auto &[name, bytes] : seeds) {
            // The seed's name becomes the file name, so two equal names within a target would
            // leave only the later one.
            QFile f(folder + QLatin1Char('/') + QString::fromLatin1(name));
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
                return 1;
            }
        }
        std::printf("%s: %d seeds\n", target.constData(), int(seeds.size()));
    }
    return 0;
}
