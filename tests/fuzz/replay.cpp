// Replays a fuzz target's seeds and every input that once made it fail, as a normal test in every build.
#include "seeds.h"

#include <QDir>
#include <QFile>
#include <QTest>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#ifndef ZENTHRA_FUZZ_TARGET
#error "ZENTHRA_FUZZ_TARGET names the target whose inputs are replayed"
#endif

class FuzzReplay : public QObject
{
    Q_OBJECT
private slots:
    void inputRunsCleanly_data();
    void inputRunsCleanly();
};

// Seeds are made on the spot; the failures a fuzz run found are kept in regressions/<target>/.
void FuzzReplay::inputRunsCleanly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray target = ZENTHRA_FUZZ_TARGET;
    const auto seeds = fuzzseeds::seedsFor(target);
    QVERIFY2(!seeds.isEmpty(), "no seeds made");
    for (const auto &[name, bytes] : seeds)
        QTest::newRow(("seed " + name).constData()) << bytes;
    const QDir kept(QStringLiteral(ZENTHRA_FUZZ_REGRESSIONS "/") + QString::fromLatin1(target));
    for (const QString &name : kept.entryList(QDir::Files, QDir::Name)) {
        QFile f(kept.filePath(name));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        QTest::newRow(qPrintable("regression " + name)) << f.readAll();
    }
}

// The target itself aborts on any broken promise; the sanitizers of a sanitized build watch the rest.
void FuzzReplay::inputRunsCleanly()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
}

QTEST_MAIN(FuzzReplay)
#include "replay.moc"
