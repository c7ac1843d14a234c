// Phrase list files: how bytes become phrases, and reading files by any name, with plain failure messages.
#include "phrases/phrasefile.h"
#include "support/rawfile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using Phrases = QList<QByteArray>;

namespace {

// A slow, obviously right reader, one byte at a time, to check the fast one against on large mixed input.
Phrases referenceSplit(const QByteArray &bytes)
{
    Phrases out;
    QByteArray line;
    bool open = false; // bytes (or a break) seen since the last phrase ended
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\0')
            break;
        if (c == '\r' || c == '\n') {
            out << line;
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open)
        out << line;
    return out;
}

// The list's phrases one by one, for comparisons that print what differs.
Phrases listOf(const PhraseList &list)
{
    Phrases out;
    for (qsizetype i = 0; i < list.size(); ++i)
        out << list.at(i);
    return out;
}

QString messageOf(const QByteArray &path)
{
    try {
        readPhraseFile(path);
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TestPhraseFile : public QObject
{
    Q_OBJECT

private slots:
    void bytesBecomePhrases_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Phrases>("phrases");

        auto row = [](const char *name, const QByteArray &bytes, const Phrases &phrases) {
            QTest::newRow(name) << bytes << phrases;
        };
        row("empty file", "", {});
        row("lone LF, final break", "one\ntwo\n", {"one", "two"});
        row("no final break", "one\ntwo", {"one", "two"});
        row("CR LF", "one\r\ntwo\r\n", {"one", "two"});
        row("lone CR", "one\rtwo\r", {"one", "two"});
        row("LF then CR is an empty phrase", "one\n\rtwo", {"one", "", "two"});
        row("CR CR LF", "\r\r\n", {"", ""});
        row("mixed breaks", "a\r\n\nb\rc", {"a", "", "b", "c"});
        row("empty middle line", "word\n\nother\n", {"word", "", "other"});
        row("only a break", "\n", {""});
        row("two breaks", "\n\n", {"", ""});
        row("only CR LF", "\r\n", {""});
        row("spaces and tabs kept", "  a b  \n\t\n", {"  a b  ", "\t"});
        row("NUL ends the text", QByteArray("a\nb\0c\nd", 7), {"a", "b"});
        row("NUL first", QByteArray("\0a\n", 3), {});
        row("NUL after a break", QByteArray("a\n\0b", 4), {"a"});
        row("UTF-8 byte-order mark stays", "\xEF\xBB\xBFhello\nworld", {"\xEF\xBB\xBFhello", "world"});
        row("UTF-16 file stops at its first NUL", QByteArray("\xFF\xFEh\0i\0", 6), {"\xFF\xFEh"});
        row("binary bytes", "\x01\x02\xff\n\x80\r\r\n\x7f", {"\x01\x02\xff", "\x80", "", "\x7f"});
        row("Windows-1252 accents", "caf\xe9\r\nna\xefve", {"caf\xe9", "na\xefve"});
    }

    void bytesBecomePhrases()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Phrases, phrases);
        const PhraseList got = phrasesFromBytes(bytes);
        QCOMPARE(listOf(got), phrases);
        QCOMPARE(got.size(), phrases.size());
        QVERIFY(got == phrases);
        QCOMPARE(referenceSplit(bytes), phrases); // the reference used below agrees on every case
    }

    // The phrases are slices of one buffer: each must still behave as a QByteArray of its own.
    void phrasesAreIndependentArrays()
    {
        const QByteArray original = "alpha\r\nbeta\ngamma\rdelta";
        const Phrases phrases = listOf(phrasesFromBytes(original));
        QCOMPARE(original, QByteArray("alpha\r\nbeta\ngamma\rdelta")); // the caller's bytes are untouched
        QCOMPARE(phrases.size(), 4);
        for (const QByteArray &p : phrases)
            QCOMPARE(p.constData()[p.size()], '\0'); // every phrase ends in a NUL, as any QByteArray does

        Phrases edited = phrases;
        edited[0].append("-more");
        edited[1][0] = 'B';
        edited[2].prepend(">");
        QCOMPARE(edited[0], QByteArray("alpha-more"));
        QCOMPARE(edited[1], QByteArray("Beta"));
        QCOMPARE(edited[2], QByteArray(">gamma"));
        QCOMPARE(phrases, Phrases({"alpha", "beta", "gamma", "delta"}));

        // The last holder of the buffer may grow its slice in place; the bytes must stay its own.
        QByteArray last = phrasesFromBytes(QByteArray("x\ny\nz")).at(2);
        last.append(QByteArray(1000, 'q'));
        QCOMPARE(last.size(), 1001);
        QCOMPARE(last.left(2), QByteArray("zq"));
    }

    // Long input with every kind of break in random places, against the byte-at-a-time reader; catches
    // a fast search that skips or repeats a break, and an index that finds the wrong phrase.
    void largeMixedInputMatchesReference()
    {
        QRandomGenerator rng(20240611);
        const char alphabet[] = {'a', 'b', ' ', '\n', '\r', '\xe9'};
        for (int round = 0; round < 20; ++round) {
            QByteArray bytes;
            const int length = int(rng.bounded(1, 20000));
            for (int i = 0; i < length; ++i) {
                // Some rounds are mostly CR, some mostly LF, to reach long runs of one kind.
                const int pick = int(rng.bounded(round % 3 == 0 ? 6 : 4));
                bytes += alphabet[round % 3 == 1 && pick == 3 ? 4 : pick];
            }
            QCOMPARE(listOf(phrasesFromBytes(bytes)), referenceSplit(bytes));
        }
        // Lines of a few hundred bytes between short ones: stretches of long lines are indexed line by line.
        for (int round = 0; round < 10; ++round) {
            QByteArray bytes;
            for (int line = 0; line < 1000; ++line) {
                bytes += QByteArray(int(rng.bounded(round % 2 ? 3 : 700)), 'x');
                bytes += rng.bounded(4) == 0 ? "\r\n" : "\n";
            }
            QCOMPARE(listOf(phrasesFromBytes(bytes)), referenceSplit(bytes));
        }
    }

    void aListCostsLittleMoreThanItsFile_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("lines");
        const int mebi = 1024 * 1024; // files of 4 MiB
        QTest::newRow("nothing but LF") << QByteArray("\n") << 4 * mebi;
        QTest::newRow("nothing but CR LF") << QByteArray("\r\n") << 2 * mebi;
        QTest::newRow("nothing but CR") << QByteArray("\r") << 4 * mebi;
        QTest::newRow("one letter a line") << QByteArray("a\n") << 2 * mebi;
        QTest::newRow("long lines") << QByteArray(4095, 'w') + '\n' << 1024;
    }

    // A few megabytes of line breaks, millions of empty phrases: the list holds them in no more than twice
    // the file's size (a list of one 24-byte array a phrase would take twelve times it).
    void aListCostsLittleMoreThanItsFile()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, lines);
        const QByteArray bytes = line.repeated(lines);
        const PhraseList list = phrasesFromBytes(bytes);
        QCOMPARE(list.size(), qsizetype(lines));
        const QByteArray phrase = line.left(line.indexOf(line.contains('\r') ? '\r' : '\n'));
        QCOMPARE(list.at(0), phrase);
        QCOMPARE(list.at(lines / 2 + 1), phrase);
        QCOMPARE(list.at(lines - 1), phrase);
        qInfo("%lld bytes held for a file of %lld", qlonglong(list.storageBytes()), qlonglong(bytes.size()));
        QVERIFY2(list.storageBytes() <= 2 * bytes.size(), qPrintable(QString::number(list.storageBytes())));
    }

    void anIndexOutsideTheListThrows()
    {
        const PhraseList list = phrasesFromBytes("one\ntwo\n");
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.at(2));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.at(-1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, PhraseList().at(0));
    }

    void readsFilesByAnyName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("plain") << QByteArray("list.txt");
        QTest::newRow("UTF-8 letters") << QByteArray("\xc3\xa9t\xc3\xa9.txt");
#ifdef Q_OS_WIN
        // Windows refuses " * ? < > | : in a name. Its names are UTF-8 here, opened by their wide names, so a
        // name that no ANSI code page holds opens too.
        QTest::newRow("shell characters") << QByteArray("-a b 'c' $HOME; rm x & `y` %PATH% ^.txt");
        QTest::newRow("letters of several scripts") << QByteArray("\xd1\x84\xe9\x9f\xb3\xe6\xa5\xbd \xce\xb1.txt");
#else
        QTest::newRow("shell characters") << QByteArray("-a b 'c' \"d\" $HOME; rm x & `y`.txt");
        QTest::newRow("bytes that are not UTF-8") << QByteArray("\xe9t\xe9 \xff.lst");
#endif
        QTest::newRow("no extension") << QByteArray("README");
    }

    void readsFilesByAnyName()
    {
        QFETCH(QByteArray, name);
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        writeRaw(path, "first\r\nsecond\n");
        QCOMPARE(listOf(readPhraseFile(path)), Phrases({"first", "second"}));
    }

    void readsAnEmptyFileAsNoPhrases()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/empty.txt";
        writeRaw(path, "");
        QVERIFY(readPhraseFile(path).isEmpty());
    }

    // A file whose bytes outgrow the size it had when the read began is read up to that size, so the read
    // ends. The system's process files measure 0 bytes however much they hold.
    void readsUpToTheSizeTheFileHadAtTheStart()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no process files");
#endif
        const QByteArray path = "/proc/self/status";
        QFile file(QString::fromLatin1(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().isEmpty());
        QCOMPARE(QFileInfo(file).size(), 0);
        QCOMPARE(readWholeFile(path), QByteArray());
        QVERIFY(readPhraseFile(path).isEmpty());
    }

    void failuresNameTheFileAndTheReason_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown"); // the name as the file list shows it
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray("gone \xe9.txt") << QStringLiteral("gone \u00e9.txt")
                                 << "it does not exist";
        QTest::newRow("folder") << QByteArray("sub") << "sub" << "it is a folder";
#ifndef Q_OS_WIN // Windows has no named pipes among a folder's files
        // A named pipe would block a plain open until someone writes to it.
        QTest::newRow("named pipe") << QByteArray("pipe") << "pipe" << "it is not a plain file";
#endif
        QTest::newRow("inside a file") << QByteArray("file.txt/x") << "file.txt/x"
                                       << "a part of its path is not a folder";
    }

    void failuresNameTheFileAndTheReason()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path()) + '/';
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
#ifndef Q_OS_WIN
        QVERIFY(::mkfifo((folder + "pipe").constData(), 0644) == 0);
#endif
        writeRaw(folder + "file.txt", "x");

        QCOMPARE(messageOf(folder + name),
                 QStringLiteral("Cannot read the phrase list ") + dir.path() + '/' + shown + QStringLiteral(": ") + reason);
    }

    void unreadableFileFails()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows keeps who may read a file in its access lists, which chmod does not change");
#else
        if (::geteuid() == 0)
            QSKIP("permissions do not stop the superuser");
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/secret.txt";
        writeRaw(path, "x\n");
        ::chmod(path.constData(), 0);
        const QString message = messageOf(path);
        QVERIFY2(message.endsWith(QStringLiteral("secret.txt: permission denied")), qPrintable(message));
#endif
    }
};

QTEST_GUILESS_MAIN(TestPhraseFile)
#include "test_phrasefile.moc"
