// Where the three folders lie: beside the executable where the user can write, else the user's own folder,
// made once with copies of the samples and the user's from then on.
#include "mainwindow/programfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(content);
}

// Every folder and file under a folder, with each file's content: what a user would find there.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        found[relative] = it.fileInfo().isDir() ? QByteArray("<folder>") : readAll(path);
    }
    return found;
}

QByteArray bytes(const QString &path) { return QFile::encodeName(path); }

} // namespace

class TestProgramFolder : public QObject
{
    Q_OBJECT

    // The samples as the package lays them beside the executable: a phrase list installed read-only, a
    // sub-folder that is no sample, and a hidden file.
    QTemporaryDir samples;
    QTemporaryDir scratch;

    QString userFolder(const char *name) const { return scratch.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(samples.isValid() && scratch.isValid());
        write(samples.filePath("messages/Calm.txt"), "Breathe\nSlowly\n");
        write(samples.filePath("messages/Courage.txt"), "Go on\n");
        QVERIFY(QFile::setPermissions(samples.filePath("messages/Calm.txt"), QFile::ReadOwner | QFile::ReadOther));
        write(samples.filePath("messages/old/Unused.txt"), "no sample\n");
        write(samples.filePath("images/Sea.jpg"), QByteArray("\xff\xd8 not really a picture", 23));
        write(samples.filePath("images/.hidden"), "kept with the others\n");
        write(samples.filePath("sounds/sample.mp3"), QByteArray(200000, 'm'));
    }

    void folderChoice_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QByteArray>("xdgDataHome");
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QByteArray>("folder");

        const QByteArray exe = "/opt/zenthra/";
        QTest::newRow("beside a writable executable") << true << QByteArray("/data") << QByteArray("/home/u") << exe;
        QTest::newRow("writable, no home at all") << true << QByteArray() << QByteArray() << exe;
        QTest::newRow("installed: the default data home")
            << false << QByteArray() << QByteArray("/home/u") << QByteArray("/home/u/.local/share/zenthra/");
        QTest::newRow("home with a trailing separator")
            << false << QByteArray() << QByteArray("/home/u/") << QByteArray("/home/u/.local/share/zenthra/");
        QTest::newRow("XDG_DATA_HOME set") << false << QByteArray("/data") << QByteArray("/home/u")
                                           << QByteArray("/data/zenthra/");
        QTest::newRow("XDG_DATA_HOME with trailing separators")
            << false << QByteArray("/data//") << QByteArray("/home/u") << QByteArray("/data/zenthra/");
        QTest::newRow("XDG_DATA_HOME is the root") << false << QByteArray("/") << QByteArray() << QByteArray("/zenthra/");
        QTest::newRow("a relative XDG_DATA_HOME is ignored")
            << false << QByteArray("data") << QByteArray("/home/u") << QByteArray("/home/u/.local/share/zenthra/");
        QTest::newRow("names in other bytes are kept as they are")
            << false << QByteArray("/d\xe9j\xe0") << QByteArray() << QByteArray("/d\xe9j\xe0/zenthra/");
        QTest::newRow("no home: no folder") << false << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("a relative home: no folder") << false << QByteArray("") << QByteArray("u") << QByteArray();
    }

    void folderChoice()
    {
        QFETCH(bool, writable);
        QFETCH(QByteArray, xdgDataHome);
        QFETCH(QByteArray, home);
        QFETCH(QByteArray, folder);
        QCOMPARE(chooseProgramFolder("/opt/zenthra/", writable, xdgDataHome, home), folder);
    }

    // The first start: the folder and the folders above it are made, with copies of the samples that the
    // user can change, and nothing else is left in the data home.
    void firstStartCopiesTheSamples()
    {
        const QString data = userFolder("first/share");
        const QString folder = data + "/zenthra";
        QCOMPARE(prepareUserFolder(bytes(folder + '/'), bytes(samples.path() + '/')), QString());

        QMap<QString, QByteArray> expected = tree(samples.path());
        expected.remove("messages/old");
        expected.remove("messages/old/Unused.txt");
        QCOMPARE(tree(folder), expected);
        QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"zenthra"});

        struct stat st;
        QCOMPARE(stat(QFile::encodeName(folder + "/messages/Calm.txt").constData(), &st), 0);
        QVERIFY2(st.st_mode & S_IWUSR, "the copy of a read-only sample is not the user's to edit");
        QCOMPARE(st.st_uid, getuid());
    }

    // From then on the folder is the user's: deleted samples stay deleted, edits and additions stay, and a
    // missing one of the three folders is made again, empty.
    void laterStartsKeepWhatTheUserDid()
    {
        const QString folder = userFolder("later/zenthra");
        const QByteArray target = bytes(folder + '/');
        QCOMPARE(prepareUserFolder(target, bytes(samples.path() + '/')), QString());
        QVERIFY(QFile::remove(folder + "/messages/Courage.txt"));
        write(folder + "/messages/Calm.txt", "My own words\n");
        write(folder + "/messages/Mine.txt", "Added\n");
        QVERIFY(QDir(folder + "/images").removeRecursively());
        const QMap<QString, QByteArray> before = tree(folder);

        QCOMPARE(prepareUserFolder(target, bytes(samples.path() + '/')), QString());
        QMap<QString, QByteArray> expected = before;
        expected["images"] = "<folder>";
        QCOMPARE(tree(folder), expected);

        QCOMPARE(prepareUserFolder(target, bytes(samples.path() + '/')), QString());
        QCOMPARE(tree(folder), expected);
    }

    void samplesFolderMissingGivesAnEmptyFolder()
    {
        QTemporaryDir partial;
        write(partial.filePath("messages/Only.txt"), "one\n");
        const QString folder = userFolder("partial/zenthra");
        QCOMPARE(prepareUserFolder(bytes(folder + '/'), bytes(partial.path() + '/')), QString());
        const QMap<QString, QByteArray> expected{{"messages", "<folder>"},
                                                 {"messages/Only.txt", "one\n"},
                                                 {"images", "<folder>"},
                                                 {"sounds", "<folder>"}};
        QCOMPARE(tree(folder), expected);
    }

    // A folder that cannot be made is reported with its reason and nothing is left half made: the next start
    // tries again from the beginning.
    void failuresLeaveNothingHalfMade_data()
    {
        QTest::addColumn<QString>("data");      // the data home, under the scratch folder
        QTest::addColumn<QString>("blocker");   // a file standing in the way, under the scratch folder
        QTest::addColumn<QString>("named");     // what the problem must name
        QTest::addColumn<bool>("unreadableSample");

        QTest::newRow("the data home is a file") << "file-home" << "file-home" << "file-home" << false;
        QTest::newRow("a file above the data home") << "above/share" << "above" << "above" << false;
        QTest::newRow("zenthra itself is a file") << "itself" << "itself/zenthra" << "itself/zenthra" << false;
        QTest::newRow("a sample that cannot be read") << "unreadable" << "" << "Broken.txt" << true;
    }

    void failuresLeaveNothingHalfMade()
    {
        QFETCH(QString, data);
        QFETCH(QString, blocker);
        QFETCH(QString, named);
        QFETCH(bool, unreadableSample);

        QTemporaryDir from;
        write(from.filePath("messages/Calm.txt"), "Breathe\n");
        write(from.filePath("sounds/sample.mp3"), "mp3");
        // Opens, then fails on the first read, even for root.
        if (unreadableSample)
            QVERIFY(QFile::link("/proc/self/mem", from.filePath("messages/Broken.txt")));
        if (!blocker.isEmpty())
            write(userFolder(qPrintable(blocker)), "in the way\n");
        const QString home = userFolder(qPrintable(data));
        const QMap<QString, QByteArray> scratchBefore = tree(scratch.path());

        const QString problem = prepareUserFolder(bytes(home + "/zenthra/"), bytes(from.path() + '/'));
        QVERIFY2(problem.contains(named), qPrintable(problem));
        QMap<QString, QByteArray> expected = scratchBefore;
        if (unreadableSample)
            expected[data] = "<folder>"; // the data home itself is made, with nothing in it
        QCOMPARE(tree(scratch.path()), expected);
    }

    // The build folder, or a copy unpacked anywhere: its own folders, and nothing made for the user.
    void writableBesideTheExecutableStaysTheFolder()
    {
        QTemporaryDir exe;
        QTemporaryDir home;
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_DATA_HOME");
        const ProgramFolder settled = settleProgramFolder(bytes(exe.path() + '/'));
        QCOMPARE(settled.folder, bytes(exe.path() + '/'));
        QCOMPARE(settled.problem, QString());
        QCOMPARE(tree(home.path()), (QMap<QString, QByteArray>()));
    }
};

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "test_programfolder.moc"
