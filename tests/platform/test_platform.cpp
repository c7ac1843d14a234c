// File names in any script, reads at an offset under a buffered FILE, folder listings and write access, as
// the program's readers rely on them on every system.
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sndfile.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#endif
#include <vector>

using namespace zenthra;

namespace {

// The program's name bytes for a file in `dir`: UTF-8 on Windows, and the same bytes on Linux.
QByteArray nameIn(const QTemporaryDir &dir, const char *utf8)
{
    return QDir::fromNativeSeparators(dir.path()).toUtf8() + '/' + utf8;
}

void write(const QByteArray &path, const QByteArray &content)
{
    std::FILE *f = platform::openFile(path.constData(), "wb");
    QVERIFY2(f, path.constData());
    QCOMPARE(std::fwrite(content.constData(), 1, size_t(content.size()), f), size_t(content.size()));
    QCOMPARE(std::fclose(f), 0);
}

std::vector<std::string> plainFiles(const QByteArray &folder, bool *ok)
{
    std::vector<std::string> names;
    *ok = platform::forEachPlainFile(
        folder.constData(), [](const char *name, void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back(name); },
        &names);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    // Names outside every ANSI code page (Latin, Cyrillic, Japanese) are written, found, listed and read
    // back by the same bytes.
    void namesInAnyScriptOpen()
    {
        QTemporaryDir dir;
        const char *names[] = {"plain.txt", "\xc3\xbc\xc4\x87-\xd1\x84.txt", "\xe9\x9f\xb3\xe6\xa5\xbd.mp3"};
        for (const char *name : names)
            write(nameIn(dir, name), QByteArray("content of ") + name);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.txt")));

        bool ok = false;
        const std::vector<std::string> listed = plainFiles(QDir::fromNativeSeparators(dir.path()).toUtf8(), &ok);
        QVERIFY(ok);
        std::vector<std::string> expected(std::begin(names), std::end(names));
        std::sort(expected.begin(), expected.end());
        QCOMPARE(listed, expected); // the folder is not listed

        for (const char *name : names) {
            const QByteArray path = nameIn(dir, name);
            QVERIFY2(platform::isPlainFile(path.constData()), name);
            const int fd = platform::openForReading(path.constData());
            QVERIFY2(fd >= 0, name);
            ::close(fd);
            std::FILE *f = platform::openFile(path.constData(), "rb");
            QVERIFY2(f, name);
            char back[64] = {};
            const size_t got = std::fread(back, 1, sizeof back, f);
            std::fclose(f);
            QCOMPARE(QByteArray(back, int(got)), QByteArray("content of ") + name);
        }
        QVERIFY(!platform::isPlainFile(nameIn(dir, "sub.txt").constData()));
        QVERIFY(!platform::isPlainFile(nameIn(dir, "missing.txt").constData()));
        QVERIFY(platform::openFile(nameIn(dir, "missing.txt").constData(), "rb") == nullptr);
    }

    // The files the engine keeps open are not handed on to the programs the desktop starts, and a file is
    // readable by its entry alone.
    void filesAreNotInheritedByOtherPrograms()
    {
#ifdef _WIN32
        QSKIP("Windows hands no descriptor on to the programs the shell starts");
#else
        QTemporaryDir dir;
        const QByteArray text = nameIn(dir, "list.txt");
        write(text, "one\n");
        // A WAV file of four silent 16-bit frames, mono at 8 kHz.
        QByteArray wav("RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\x08\0\0\0", 44);
        wav += QByteArray(8, '\0');
        const QByteArray sound = nameIn(dir, "track.wav");
        write(sound, wav);

        std::FILE *f = platform::openFile(text.constData(), "rb");
        QVERIFY(f);
        const int flags = ::fcntl(fileno(f), F_GETFD);
        std::fclose(f);
        QVERIFY(flags & FD_CLOEXEC);

        SF_INFO info{};
        SNDFILE *file = platform::openSoundFile(sound.constData(), &info);
        QVERIFY2(file, sf_strerror(nullptr));
        QCOMPARE(info.frames, sf_count_t(4));
        int soundFlags = -1;
        for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files)) {
            if (QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + entry) == QString::fromUtf8(sound))
                soundFlags = ::fcntl(entry.toInt(), F_GETFD);
        }
        sf_close(file);
        QVERIFY2(soundFlags >= 0, "the sound file's descriptor was not found");
        QVERIFY(soundFlags & FD_CLOEXEC);

        QVERIFY(platform::canReadFile(text.constData()));
        QVERIFY(!platform::canReadFile(nameIn(dir, "missing.txt").constData()));
        QVERIFY(!platform::canReadFile(QFile::encodeName(dir.path()).constData()));
#endif
    }

    void listingAMissingFolderFails()
    {
        QTemporaryDir dir;
        bool ok = true;
        plainFiles(nameIn(dir, "gone"), &ok);
        QVERIFY(!ok);
    }

    // The MP3 decoder reads frames at offsets while libmpg123 reads the same FILE through its buffer: a
    // read at an offset must leave the FILE where it was.
    void readAtLeavesTheFileWhereItWas()
    {
        QTemporaryDir dir;
        QByteArray content;
        for (int i = 0; i < 100000; ++i)
            content += char('a' + i % 26);
        const QByteArray path = nameIn(dir, "data.bin");
        write(path, content);
        std::FILE *f = platform::openFile(path.constData(), "rb");
        QVERIFY(f);
        char head[10];
        QCOMPARE(std::fread(head, 1, sizeof head, f), sizeof head);

        const struct
        {
            int64_t offset;
            size_t size;
            long long expected;
        } reads[] = {{0, 4, 4}, {70001, 100, 100}, {99990, 100, 10}, {100000, 16, 0}};
        for (const auto &r : reads) {
            std::vector<char> buffer(r.size);
            QCOMPARE(platform::readAt(f, buffer.data(), r.size, r.offset), r.expected);
            QCOMPARE(QByteArray(buffer.data(), int(r.expected)), content.mid(r.offset, int(r.expected)));
        }
        // The FILE goes on from byte 10, past the end of its buffer too.
        std::vector<char> rest(content.size() - 10);
        QCOMPARE(std::fread(rest.data(), 1, rest.size(), f), rest.size());
        QCOMPARE(QByteArray(rest.data(), int(rest.size())), content.mid(10));
        std::fclose(f);
    }

    void writeAccess()
    {
        QTemporaryDir dir;
        QVERIFY(platform::canWriteIn(QDir::fromNativeSeparators(dir.path()).toUtf8().constData()));
        QVERIFY(!platform::canWriteIn(nameIn(dir, "gone").constData()));
        // Asking leaves nothing behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_APPLESS_MAIN(TestPlatform)
#include "test_platform.moc"
