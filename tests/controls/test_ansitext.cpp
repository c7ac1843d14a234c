// Display text of 8-bit names and phrases: UTF-8 when valid, otherwise Windows-1252 byte for byte.
#include "controls/ansitext.h"

#include <QTest>

// Feeds byte strings to ansiToDisplay and compares each result with the exact text expected. Qt
// Test calls decodes_data to fill the table, then runs decodes once for each row. The rows set
// valid UTF-8 beside bytes that break it at one point, which pins that a single bad byte switches
// the whole string to Windows-1252.
class TestAnsiText : public QObject
{
    Q_OBJECT
private slots:
    void decodes_data();
    void decodes();
};

void TestAnsiText::decodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ascii") << QByteArray("Hello world.txt") << QStringLiteral("Hello world.txt");
    QTest::newRow("utf8 accents") << QByteArray("caf\xC3\xA9 \xE2\x82\xAC") << QStringLiteral(u"café €");
    QTest::newRow("utf8 four-byte") << QByteArray("\xF0\x9F\x8C\xB2") << QStringLiteral(u"\U0001F332");
    QTest::newRow("latin e-acute alone is not utf8") << QByteArray("caf\xE9") << QStringLiteral(u"café");
    QTest::newRow("cp1252 euro and quotes") << QByteArray("\x80 \x93x\x94") << QStringLiteral(u"€ “x”");
    QTest::newRow("cp1252 high range")
        << QByteArray("\x8A\x9A\x9F\xFF") << QStringLiteral(u"ŠšŸÿ");
    // Windows-1252 assigns these five bytes no character, so each must come back as the code point
    // of equal value: 0x81 as U+0081.
    QTest::newRow("cp1252 undefined bytes keep their code")
        << QByteArray("\x81\x8D\x8F\x90\x9D") << QStringLiteral(u"\u0081\u008D\u008F\u0090\u009D");
    QTest::newRow("utf8 cut short at the end") << QByteArray("ab\xC3") << QStringLiteral(u"abÃ");
    QTest::newRow("valid utf8 then a stray byte decodes whole as 1252")
        << QByteArray("\xC3\xA9\xE9") << QStringLiteral(u"Ã©é");
    QTest::newRow("overlong utf8 is not utf8") << QByteArray("\xC0\xAF") << QStringLiteral(u"À¯");
    QTest::newRow("byte-order mark stays") << QByteArray("\xEF\xBB\xBFhi") << QStringLiteral(u"\uFEFFhi");
}

void TestAnsiText::decodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(ansiToDisplay(bytes), shown);
}

// No widget is made here, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestAnsiText)
#include "test_ansitext.moc"
