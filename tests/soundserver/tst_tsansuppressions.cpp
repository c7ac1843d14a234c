// tst_tsansuppressions.cpp: what tests/tsan.supp lets through, in the ThreadSanitizer build: a race between a
// caller and a callback of the PulseAudio client library (the server output's render path) is reported,
// and the library's mainloop lock counts as a lock (no report when both sides hold it); a race between a
// test function (called from Qt's frames) and a thread it starts is reported.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class TstTsanSuppressions : public QObject
{
    Q_OBJECT

private slots:
    void whatIsReported_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QString>("where"); // a function on one side of the report
        const QString pulse = QStringLiteral(ZENTHRA_TSAN_PROBE);
        QTest::newRow("caller's write without the mainloop lock") << pulse << QStringLiteral("unlocked") << true
                                                                  << QStringLiteral("onTimer");
        QTest::newRow("both writes under the mainloop lock") << pulse << QStringLiteral("locked") << false << QString();
        QTest::newRow("a test function and its thread") << QStringLiteral(ZENTHRA_TSAN_QT_PROBE) << QString() << true
                                                        << QStringLiteral("TstQtProbe::racesWithItsThread");
    }

    void whatIsReported()
    {
        QFETCH(QString, program);
        QFETCH(QString, mode);
        QFETCH(bool, reported);
        QFETCH(QString, where);
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The pass's own options, with its suppressions; exit code 66 on a report.
        env.insert(QStringLiteral("TSAN_OPTIONS"),
                   QStringLiteral("halt_on_error=1:exitcode=66:suppressions=" ZENTHRA_TSAN_SUPP));
        probe.setProcessEnvironment(env);
        probe.start(program, mode.isEmpty() ? QStringList() : QStringList {mode});
        QVERIFY2(probe.waitForFinished(60000), "the probe did not end");
        const QString err = QString::fromLocal8Bit(probe.readAllStandardError());
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        if (reported) {
            QCOMPARE(probe.exitCode(), 66);
            QVERIFY2(err.contains(QLatin1String("WARNING: ThreadSanitizer: data race")), qPrintable(err));
            QVERIFY2(err.contains(where), qPrintable(err));
        } else {
            QVERIFY2(!err.contains(QLatin1String("ThreadSanitizer")), qPrintable(err));
            QCOMPARE(probe.exitCode(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TstTsanSuppressions)
#include "tst_tsansuppressions.moc"
