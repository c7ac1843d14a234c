// tst_enginedecoders.cpp: the engine's decoder layer without any device: seeks land sample-exactly, lengths, format by content.
#include "audiofixtures.h"
#include "decoder.h"
#include "mpegframe.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

using namespace zenthra::engine;
using enginefixtures::Format;

// Opens generated audio files with openDecoder() and compares what comes out with a decode from
// the start, with the encoded length or with the expected error. fixture() encodes each
// combination of parameters once and keeps it for later tests, passing MP3s through wrapped() when
// the bytes around their frames are to differ. decodeAll() reads a decoder to its end and so
// supplies the reference that seeks are measured against. The enums are declared as metatypes
// because they travel through the columns of the test tables.
Q_DECLARE_METATYPE(Format)

namespace {

// What is around an MP3 file's frames: as the encoder wrote it (its header frame first, stating the delay
// and padding to trim), without that header frame (nothing trimmed), behind an ID3 tag, or with junk between
// two frames half-way through (which a decoder must step over).
enum class Wrapping { AsEncoded, WithoutEncoderHeader, BehindId3Tag, JunkHalfWay };

// Takes the file's bytes by value and returns the changed copy; fixture() writes it back over the
// encoded file.
QByteArray wrapped(QByteArray file, Wrapping wrapping)
{
    switch (wrapping) {
    case Wrapping::AsEncoded:
        break;
    case Wrapping::WithoutEncoderHeader:
        // Removes the whole first frame, by the length its header gives. What follows starts
        // directly with the next frame, so a decoder no longer learns of any delay or padding.
        if (const auto header = zenthra::engine::mpeg::parseHeader(reinterpret_cast<const unsigned char *>(file.constData())))
            file.remove(0, header->length);
        break;
    case Wrapping::BehindId3Tag:
        // ID3v2.4, 1000 bytes of padding (the size in four 7-bit bytes).
        file.prepend(QByteArray(1000, '\0'));
        // The size bytes 0, 0, 0x07, 0x68 give 7 * 128 + 104 = 1000. Prepended after the padding,
        // so that it ends up in front of it; the explicit 10 is needed because the literal
        // contains zero bytes.
        file.prepend(QByteArray("ID3\x04\x00\x00\x00\x00\x07\x68", 10));
        break;
    case Wrapping::JunkHalfWay: {
        // The junk goes in at a frame boundary, not simply at the middle byte: inside a frame it
        // would damage that frame's data, and the test is about stepping over junk between intact
        // frames.
        const long long at = enginefixtures::frameBoundaryFrom(reinterpret_cast<const unsigned char *>(file.constData()),
                                                               static_cast<size_t>(file.size()), static_cast<size_t>(file.size() / 2));
        if (at < 0)
            return {};
        // No byte of the junk is 0xFF, with which an MPEG frame header starts, so no false frame
        // can begin inside it.
        file.insert(static_cast<qsizetype>(at), QByteArray(700, '\x5a'));
        break;
    }
    }
    return file;
}

// read() counts in frames while the vectors hold samples: 100 frames of stereo append 200 floats.
// A short read is fine and the loop goes on; zero or a negative result ends it. A decode that
// broke off early therefore looks like an end, which is why the callers compare the length with
// frames().
std::vector<float> decodeAll(Decoder &d)
{
    std::vector<float> all;
    std::vector<float> buf(4096 * static_cast<size_t>(d.channels()));
    for (;;) {
        const long got = d.read(buf.data(), 4096);
        if (got <= 0)
            break;
        all.insert(all.end(), buf.begin(), buf.begin() + got * d.channels());
    }
    return all;
}

} // namespace

// Stands outside the unnamed namespace because the macro specialises a template of Qt's and has to
// be used at global scope.
Q_DECLARE_METATYPE(Wrapping)

class TstEngineDecoders : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Key to path, for files that are complete: a failed attempt leaves no entry and is tried
    // again at the next call.
    std::map<QString, std::string> m_written;

    // Writes a file of busy content once per (format, rate, channels, wrapping) and hands back its path.
    std::string fixture(Format format, int rate, int channels, double seconds, const char *ext,
                        Wrapping wrapping = Wrapping::AsEncoded)
    {
        // The key is also the file's name: a constant-bitrate MP3 at 44100 Hz, stereo, 4 seconds,
        // as encoded, is "5-44100-2-4-0.audio". Every parameter that changes the content has to be
        // part of it, or two tests would share one file.
        const QString key =
            QStringLiteral("%1-%2-%3-%4-%5.%6").arg(int(format)).arg(rate).arg(channels).arg(seconds).arg(int(wrapping)).arg(ext);
        auto it = m_written.find(key);
        if (it != m_written.end())
            return it->second;
        const std::string path = m_dir.filePath(key).toStdString();
        // Must round as encode_test_mp3 does, since the frame count is part of the name under
        // which a ready-made MP3 is looked up. 2.5 seconds at 44100 Hz are 110250 frames.
        const auto frames = static_cast<int64_t>(seconds * rate);
        if (!enginefixtures::writeBusyAudio(path, format, rate, channels, frames)) {
            qWarning("cannot write %s (an MP3 where libsndfile has no encoder: is %s in $ZENTHRA_TEST_MP3_FOLDER?)",
                     key.toUtf8().constData(), enginefixtures::busyMp3Name(format, rate, channels, frames).c_str());
            return {};
        }
        if (wrapping != Wrapping::AsEncoded) {
            QFile file(QString::fromStdString(path));
            if (!file.open(QIODevice::ReadWrite))
                return {};
            const QByteArray content = wrapped(file.readAll(), wrapping);
            // Emptied first because the new content can be shorter than the old, as without the
            // encoder's header; otherwise the old file's last bytes would stay behind the new
            // ones.
            if (!file.resize(0) || file.write(content) != content.size())
                return {};
        }
        m_written[key] = path;
        return path;
    }

private slots:
    void seekLandsOnTheSamplesOfAStraightDecode_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<Wrapping>("wrapping");
        const auto plain = Wrapping::AsEncoded;
        QTest::newRow("wav") << Format::Wav << 44100 << 2 << 4.0 << plain;
        QTest::newRow("aiff") << Format::Aiff << 22050 << 1 << 4.0 << plain;
        QTest::newRow("flac") << Format::Flac << 48000 << 2 << 4.0 << plain;
        QTest::newRow("ogg vorbis") << Format::Vorbis << 44100 << 2 << 4.0 << plain;
        QTest::newRow("mp3 constant bitrate") << Format::Mp3Cbr << 44100 << 2 << 4.0 << plain;
        QTest::newRow("mp3 variable bitrate") << Format::Mp3Vbr << 44100 << 2 << 4.0 << plain;
        QTest::newRow("mp3 variable bitrate mono") << Format::Mp3Vbr << 32000 << 1 << 4.0 << plain;
        QTest::newRow("mp3 constant bitrate mono") << Format::Mp3Cbr << 44100 << 1 << 4.0 << plain;
        // At this rate an MP3 frame holds 576 samples per channel instead of 1152, so the fixed
        // target 1152 falls on the edge after the second frame, not the first.
        QTest::newRow("mp3 variable bitrate, half-rate frames") << Format::Mp3Vbr << 22050 << 2 << 4.0 << plain;
        QTest::newRow("mp3 variable bitrate mono, half-rate frames") << Format::Mp3Vbr << 22050 << 1 << 4.0 << plain;
        QTest::newRow("mp3 variable bitrate mono, 16 kHz") << Format::Mp3Vbr << 16000 << 1 << 4.0 << plain;
        QTest::newRow("mp3 constant bitrate, 24 kHz") << Format::Mp3Cbr << 24000 << 2 << 4.0 << plain;
        QTest::newRow("mp3 variable bitrate mono, quarter-rate frames") << Format::Mp3Vbr << 8000 << 1 << 4.0 << plain;
        // Over a thousand frames: the scan's index keeps only every second frame or fewer.
        QTest::newRow("mp3 variable bitrate, long") << Format::Mp3Vbr << 44100 << 2 << 40.0 << plain;
        // From here on the files go through wrapped(), so the first frame of audio is not where
        // the encoder put it, or the frames do not follow each other without a gap.
        QTest::newRow("mp3 without the encoder's header") << Format::Mp3Vbr << 22050 << 1 << 4.0 << Wrapping::WithoutEncoderHeader;
        QTest::newRow("mp3 behind an ID3 tag") << Format::Mp3Vbr << 44100 << 1 << 4.0 << Wrapping::BehindId3Tag;
        QTest::newRow("mp3 with junk half-way") << Format::Mp3Vbr << 44100 << 2 << 4.0 << Wrapping::JunkHalfWay;
    }

    // After a seek, the samples that come out equal those a decode from the start gives at that frame:
    // a glitch after a ten-second jump would be heard.
    void seekLandsOnTheSamplesOfAStraightDecode()
    {
        QFETCH(Format, format);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(double, seconds);
        QFETCH(Wrapping, wrapping);
        const std::string path = fixture(format, rate, channels, seconds, "audio", wrapping);
        QVERIFY(!path.empty());

        OpenError error {};
        auto straight = openDecoder(path.c_str(), error);
        QVERIFY(straight);
        const std::vector<float> all = decodeAll(*straight);
        const int64_t total = static_cast<int64_t>(all.size()) / channels;
        // Compared with the decoder's own length, not with seconds * rate: without the encoder's
        // header nothing is trimmed, and the file is longer than what was encoded.
        QCOMPARE(total, straight->frames());

        // A second decoder, so that the first seek is made on one that has not read anything yet.
        // It then serves all targets, and each later seek starts from wherever the previous
        // reading stopped.
        auto d = openDecoder(path.c_str(), error);
        QVERIFY(d);
        // Frame and block edges, a few odd places, backwards and forwards, and the very last frame.
        std::vector<int64_t> targets {rate * 2 + 577, 0, 1, 1151, 1152, 1153, 4095, rate + 1, total / 2,
                                      total - 1200, 17, total - 1, rate * 3 - 1};
        // A fixed seed gives the same targets in every run, so a failure can be repeated. The
        // multiplication is meant to wrap at 32 bits.
        uint32_t lcg = 99;
        for (int i = 0; i < 40; ++i) {
            lcg = lcg * 1664525u + 1013904223u;
            // The remainder keeps the target within 0 to total - 1. With 176400 frames the first
            // value, 1178692198, becomes frame 163798.
            targets.push_back(static_cast<int64_t>(lcg % static_cast<uint32_t>(total)));
        }
        std::vector<float> buf(6000 * static_cast<size_t>(channels));
        QStringList mismatches;
        for (int64_t target : targets) {
            QVERIFY2(d->seek(target), qPrintable(QStringLiteral("seek to %1").arg(target)));
            // Near the end there is less to compare: 1200 frames for the target total - 1200, and
            // a single one for total - 1.
            const long want = static_cast<long>(std::min<int64_t>(6000, total - target));
            long got = 0;
            while (got < want) {
                const long n = d->read(buf.data() + got * channels, want - got);
                // A read may return fewer frames than asked for, but never none before the end;
                // without this check a decoder that stopped early would keep the loop running for
                // good.
                QVERIFY(n > 0);
                got += n;
            }
            for (long i = 0; i < want * channels; ++i) {
                const float expected = all[static_cast<size_t>(target * channels + i)];
                // Equal to the last bit, without a tolerance: both decoders work on the same file,
                // so any difference comes from the seek.
                if (buf[i] != expected) {
                    mismatches << QStringLiteral("frame %1 + sample %2: %3 instead of %4").arg(target).arg(i).arg(buf[i]).arg(expected);
                    // One entry for each target is enough. The index i counts interleaved samples,
                    // so in stereo sample 7 is the right channel of frame target + 3.
                    break;
                }
            }
        }
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QStringLiteral("; "))));
    }

    void lengthIsWhatWasEncoded_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("wav") << Format::Wav << 44100 << 2;
        QTest::newRow("flac") << Format::Flac << 44100 << 1;
        QTest::newRow("ogg vorbis") << Format::Vorbis << 44100 << 2;
        QTest::newRow("opus") << Format::Opus << 48000 << 2;
        QTest::newRow("mp3 constant bitrate") << Format::Mp3Cbr << 44100 << 2;
        QTest::newRow("mp3 variable bitrate") << Format::Mp3Vbr << 44100 << 2;
    }

    // The encoder's delay and padding are not part of the track: a stream is as long as what was
    // encoded, so positions and the end are where the listener expects them.
    void lengthIsWhatWasEncoded()
    {
        QFETCH(Format, format);
        QFETCH(int, rate);
        QFETCH(int, channels);
        const std::string path = fixture(format, rate, channels, 2.5, "len");
        QVERIFY(!path.empty());
        OpenError error {};
        auto d = openDecoder(path.c_str(), error);
        QVERIFY(d);
        QCOMPARE(d->rate(), rate);
        QCOMPARE(d->channels(), channels);
        // An MP3 can only hold whole frames: 110250 / 1152 is about 95.7, so at least 96 frames,
        // or 110592 samples per channel, are stored. The exact length comes out only if the excess
        // is trimmed.
        QCOMPARE(d->frames(), static_cast<int64_t>(2.5 * rate));
        // Checked apart from the stated length, since a decoder could state the right number and
        // still deliver more or less.
        QCOMPARE(static_cast<int64_t>(decodeAll(*d).size()) / channels, d->frames());
    }

    void formatIsFoundFromContentNotName_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("misleadingName");
        QTest::newRow("wav named .mp3") << Format::Wav << "song.mp3";
        QTest::newRow("mp3 named .wav") << Format::Mp3Cbr << "song.wav";
        QTest::newRow("ogg named .flac") << Format::Vorbis << "song.flac";
        QTest::newRow("flac named .ogg") << Format::Flac << "song.ogg";
        QTest::newRow("aiff with no extension") << Format::Aiff << "song";
    }

    void formatIsFoundFromContentNotName()
    {
        QFETCH(Format, format);
        QFETCH(QString, misleadingName);
        const std::string source = fixture(format, 44100, 2, 1.0, "named");
        const QString path = m_dir.filePath(misleadingName);
        // QFile::copy does not overwrite, so a file already under that name would make it fail.
        QFile::remove(path);
        QVERIFY(QFile::copy(QString::fromStdString(source), path));
        OpenError error {};
        auto d = openDecoder(path.toLocal8Bit().constData(), error);
        QVERIFY(d);
        // One second at 44100 Hz, to the frame, for the lossy formats too.
        QCOMPARE(d->frames(), 44100);
        QVERIFY(!decodeAll(*d).empty());
    }

    void filesThatAreNotAudioAreRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("expected");
        // A null array, unlike the empty one of the next row: the test writes no file for it, so
        // opening is what fails.
        QTest::newRow("missing file") << QByteArray() << int(OpenError::CannotOpen);
        QTest::newRow("empty file") << QByteArray("") << int(OpenError::NotAudio);
        QTest::newRow("text") << QByteArray("Tutto e' bene quel che finisce bene.\r\nSecond line\r\n") << int(OpenError::NotAudio);
        // The tag is complete: its size says 16 and 16 bytes follow. The file ends exactly where
        // the first audio frame should start.
        QTest::newRow("ID3 tag and nothing after") << QByteArray("ID3\x04\x00\x00\x00\x00\x00\x10", 10) + QByteArray(16, 'x')
                                                   << int(OpenError::NotAudio);
        // One believable header must not be enough: the 3000 equal bytes after it contain no
        // second one to confirm it.
        QTest::newRow("MPEG frame header then junk") << QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(3000, '\x11')
                                                     << int(OpenError::NotAudio);
        // The header announces 36 bytes (0x24) after the size field, but only 8 are there and the
        // format chunk breaks off after its name.
        QTest::newRow("RIFF header cut short") << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) << int(OpenError::NotAudio);
        QTest::newRow("OggS with nothing after") << QByteArray("OggS\x00\x02", 6) + QByteArray(40, '\0') << int(OpenError::NotAudio);
    }

    void filesThatAreNotAudioAreRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, expected);
        // Each row has a file name of its own, so the row without a file cannot come upon one that
        // another row wrote.
        const QString path = m_dir.filePath(QStringLiteral("junk-%1").arg(QTest::currentDataTag()));
        if (!content.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        OpenError error {};
        QVERIFY(!openDecoder(path.toLocal8Bit().constData(), error));
        QCOMPARE(int(error), expected);
    }

    // A chained Ogg file whose second part was recorded at half the first one's rate: both parts' 440 Hz
    // tones are heard at 440 Hz, each part lasts its own time, and a seek into the second part gives what
    // reading from the start gives there.
    void aChainedFilePlaysEachPartAtItsOwnRate()
    {
        // One second of the tone at the given rate. Failure comes back as an empty array for the
        // test to check, because QVERIFY returns without a value and cannot be used in a function
        // that returns one.
        const auto part = [this](int rate, const char *name) {
            const std::string path = m_dir.filePath(QString::fromLatin1(name)).toStdString();
            if (!enginefixtures::writeAudio(path, Format::Vorbis, rate, 2, enginefixtures::sine(rate, 2, rate, 440, 16000)))
                return QByteArray();
            QFile f(QString::fromStdString(path));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray first = part(44100, "part-44100.ogg");
        const QByteArray second = part(22050, "part-22050.ogg");
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        const QString chained = m_dir.filePath(QStringLiteral("chained.ogg"));
        {
            QFile f(chained);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Chaining is no more than one complete Ogg stream after the other.
            f.write(first + second);
        }
        OpenError error {};
        auto d = openDecoder(chained.toLocal8Bit().constData(), error);
        QVERIFY(d);
        QCOMPARE(d->rate(), 44100);
        // The whole file counts in the first part's rate: the second part's 22050 frames last one
        // second and so count as 44100, which makes 88200 in all.
        QCOMPARE(d->frames(), int64_t {2 * 44100});
        const std::vector<float> all = decodeAll(*d);
        QCOMPARE(static_cast<int64_t>(all.size() / 2), d->frames());
        // Upward zero crossings of the left channel in the middle half of each second.
        const auto hertz = [&all](int64_t from) {
            int crossings = 0;
            for (int64_t i = from + 11025; i < from + 33075; ++i)
                crossings += all[static_cast<size_t>(2 * i)] < 0 && all[static_cast<size_t>(2 * i + 2)] >= 0 ? 1 : 0;
            return crossings * 2;
        };
        // A tolerance of 4 Hz allows for two crossings more or less in the window.
        QVERIFY2(std::abs(hertz(0) - 440) <= 4, qPrintable(QString::number(hertz(0))));
        QVERIFY2(std::abs(hertz(44100) - 440) <= 4, qPrintable(QString::number(hertz(44100))));

        // Frame 66150, half-way through the second part, so the seek has to cross the join and
        // turn the position into the second part's own rate.
        const int64_t at = 44100 + 44100 / 2;
        QVERIFY(d->seek(at));
        std::vector<float> after(4410 * 2);
        QCOMPARE(d->read(after.data(), 4410), 4410L);
        float worst = 0;
        for (size_t i = 0; i < after.size(); ++i)
            worst = std::max(worst, std::abs(after[i] - all[static_cast<size_t>(2 * at) + i]));
        // Within a thousandth of full scale, not to the last bit as in the seek test: these
        // samples have been converted from 22050 to 44100 Hz.
        QVERIFY2(worst < 0.001f, qPrintable(QString::number(worst)));
    }

    // On Linux a folder can be opened for reading and only the read fails, so it could pass for a
    // file without audio; the error has to be CannotOpen all the same.
    void aFolderIsNotAFileThatCanBeOpened()
    {
        OpenError error {};
        QVERIFY(!openDecoder(m_dir.path().toLocal8Bit().constData(), error));
        QCOMPARE(error, OpenError::CannotOpen);
    }
};

// Runs without a GUI application, so it needs no display, just as the decoders need no audio
// device.
QTEST_GUILESS_MAIN(TstEngineDecoders)
#include "tst_enginedecoders.moc"
