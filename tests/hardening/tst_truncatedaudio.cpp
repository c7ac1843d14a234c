// Tracks cut short on disk while they play: the engine plays what is left, stops at the new end, and its
// calls keep answering, for every decoder.
#include "audioengine.h"
#include "audiofixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using enginefixtures::Format;

class TestTruncatedAudio : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { ZenthraEngine_Free(); }
    void trackTruncatedWhilePlaying_data();
    void trackTruncatedWhilePlaying();
};

void TestTruncatedAudio::trackTruncatedWhilePlaying_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("keep"); // the part of the file left on disk
    const std::pair<const char *, Format> formats[] = {{"wav", Format::Wav},      {"flac", Format::Flac},
                                                       {"ogg", Format::Vorbis},   {"opus", Format::Opus},
                                                       {"mp3", Format::Mp3Vbr}};
    for (const auto &[name, format] : formats) {
        QTest::addRow("%s cut to a third", name) << int(format) << 1.0 / 3;
        QTest::addRow("%s cut to nothing", name) << int(format) << 0.0;
    }
}

void TestTruncatedAudio::trackTruncatedWhilePlaying()
{
    QFETCH(int, format);
    QFETCH(double, keep);
    constexpr int rate = 48000;
    QTemporaryDir dir;
    const std::string path = (dir.path() + QStringLiteral("/track")).toStdString();
    // Six seconds: far more than the engine reads ahead, so most of the file is still to be read when cut.
    QVERIFY(enginefixtures::writeAudio(path, Format(format), rate, 2, enginefixtures::busySignal(rate, 2, 6 * rate)));

    QVERIFY(ZenthraEngine_InitNoDevice(rate));
    const DWORD h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
    QVERIFY2(h != 0, qPrintable(QString::number(BASS_ErrorGetCode())));
    QVERIFY(BASS_ChannelPlay(h, FALSE));
    std::vector<int16_t> out(2 * rate / 10);
    for (int i = 0; i < 3; ++i) { // three tenths of a second heard
        QVERIFY(ZenthraEngine_WaitBuffered());
        QVERIFY(ZenthraEngine_Render(out.data(), rate / 10));
    }

    struct stat st {};
    QCOMPARE(::stat(path.c_str(), &st), 0);
    QCOMPARE(::truncate(path.c_str(), off_t(double(st.st_size) * keep)), 0);

    // The stream plays on to the end of what is left and then falls silent; its position stops moving.
    // What was decoded before the cut (at most what the engine reads ahead) may still be heard.
    const auto audible = [&] {
        long frames = 0;
        for (size_t i = 0; i + 1 < out.size(); i += 2)
            frames += (out[i] != 0 || out[i + 1] != 0) ? 1 : 0;
        return frames;
    };
    QWORD last = BASS_ChannelGetPosition(h);
    long heardFrames = 0;
    int still = 0;
    for (int rendered = 0; rendered < 60 && still < 5; ++rendered) { // at most six more seconds
        QVERIFY(ZenthraEngine_WaitBuffered());
        QVERIFY(ZenthraEngine_Render(out.data(), rate / 10));
        heardFrames += audible();
        const QWORD now = BASS_ChannelGetPosition(h);
        QVERIFY(now != QWORD(-1));
        QVERIFY(now >= last);
        still = now == last && audible() == 0 ? still + 1 : 0;
        last = now;
    }
    QVERIFY2(still >= 5, "the stream kept playing");
    const double heard = 0.3 + double(heardFrames) / rate;
    qInfo("heard %.2f s of 6 s; position %.2f s", heard, BASS_ChannelBytes2Seconds(h, last));
    QVERIFY2(heard < 0.3 + 6.0 * keep + 1.0, qPrintable(QStringLiteral("heard %1 s").arg(heard)));
    QVERIFY(BASS_ChannelBytes2Seconds(h, last) <= 6.0);

    // Every call still answers on the cut stream: it can be sought back, played again and stopped.
    const QWORD start = BASS_ChannelSeconds2Bytes(h, 0.0f);
    QCOMPARE(start, QWORD(0));
    BASS_ChannelSetPosition(h, start); // the decoder may refuse to seek in what is left; no fault either way
    BASS_ChannelPlay(h, TRUE);
    QVERIFY(ZenthraEngine_WaitBuffered());
    QVERIFY(ZenthraEngine_Render(out.data(), rate / 10));
    QVERIFY(BASS_ChannelStop(h));
    QVERIFY(BASS_ChannelGetPosition(h) != QWORD(-1));
}

QTEST_GUILESS_MAIN(TestTruncatedAudio)
#include "tst_truncatedaudio.moc"
