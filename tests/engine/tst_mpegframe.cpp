// tst_mpegframe.cpp: MP3 frame headers read without a decoder, and the silent lead-in frame a seek starts with.
#include "mpegframe.h"

#include <QTest>

#include <array>
#include <numeric>

using namespace zenthra::engine::mpeg;

using Bytes = std::array<unsigned char, 4>;
Q_DECLARE_METATYPE(Bytes)

class TstMpegFrame : public QObject
{
    Q_OBJECT

private slots:
    void headersGiveTheFrameLayout_data()
    {
        QTest::addColumn<Bytes>("header");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("mainDataStart");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("reservoirLimit");
        // 144000 * 128 / 44100 = 417.96: the length is rounded down, and a padded frame is one byte longer.
        QTest::newRow("MPEG-1 128 kbit/s 44.1 kHz stereo") << Bytes {0xFF, 0xFB, 0x90, 0x44} << 417 << 36 << 1152 << 511;
        QTest::newRow("same, padded") << Bytes {0xFF, 0xFB, 0x92, 0x44} << 418 << 36 << 1152 << 511;
        QTest::newRow("same, with checksum") << Bytes {0xFF, 0xFA, 0x90, 0x44} << 417 << 38 << 1152 << 511;
        QTest::newRow("MPEG-1 mono 32 kHz 320 kbit/s") << Bytes {0xFF, 0xFB, 0xE8, 0xC4} << 1440 << 21 << 1152 << 511;
        QTest::newRow("MPEG-2 mono 22.05 kHz 64 kbit/s") << Bytes {0xFF, 0xF3, 0x80, 0xC4} << 208 << 13 << 576 << 255;
        QTest::newRow("MPEG-2 stereo 24 kHz 160 kbit/s") << Bytes {0xFF, 0xF3, 0xE4, 0x44} << 480 << 21 << 576 << 255;
        QTest::newRow("MPEG-2.5 mono 8 kHz 8 kbit/s") << Bytes {0xFF, 0xE3, 0x18, 0xC4} << 72 << 13 << 576 << 255;
    }

    void headersGiveTheFrameLayout()
    {
        QFETCH(Bytes, header);
        const auto h = parseHeader(header.data());
        QVERIFY(h);
        QTEST(h->length, "length");
        QTEST(h->mainDataStart, "mainDataStart");
        QTEST(h->samples, "samples");
        QTEST(h->reservoirLimit, "reservoirLimit");
    }

    void headersWhoseLengthIsNotKnownAreRefused_data()
    {
        QTest::addColumn<Bytes>("header");
        QTest::newRow("no sync") << Bytes {0x00, 0x00, 0x00, 0x00};
        QTest::newRow("sync cut short") << Bytes {0xFF, 0xCB, 0x90, 0x44};
        QTest::newRow("free format") << Bytes {0xFF, 0xFB, 0x00, 0x44};
        QTest::newRow("bitrate index 15") << Bytes {0xFF, 0xFB, 0xF0, 0x44};
        QTest::newRow("reserved rate") << Bytes {0xFF, 0xFB, 0x9C, 0x44};
        QTest::newRow("reserved version") << Bytes {0xFF, 0xEB, 0x90, 0x44};
        QTest::newRow("layer II") << Bytes {0xFF, 0xFD, 0x90, 0x44};
        QTest::newRow("layer I") << Bytes {0xFF, 0xFF, 0x90, 0x44};
    }

    void headersWhoseLengthIsNotKnownAreRefused()
    {
        QFETCH(Bytes, header);
        QVERIFY(!parseHeader(header.data()));
        QVERIFY(leadInFrame(header.data(), {}).empty());
    }

    // The lead-in keeps what the decoder must not see change (version, rate, channel mode, the flags of
    // the last byte), drops the checksum and padding, runs at the highest bitrate, carries silent side
    // information, and ends with as much of the reservoir as a frame may reach back for.
    void leadInFrameEndsWithTheReservoir_data()
    {
        QTest::addColumn<Bytes>("header");
        QTest::addColumn<int>("reservoirSize");
        QTest::addColumn<Bytes>("leadInHeader");
        QTest::addColumn<int>("kept");
        // Joint stereo with a checksum and padding; 600 bytes offered, 511 kept.
        QTest::newRow("MPEG-1 joint stereo") << Bytes {0xFF, 0xFA, 0x93, 0x64} << 600 << Bytes {0xFF, 0xFB, 0xE0, 0x64} << 511;
        QTest::newRow("MPEG-1, short reservoir") << Bytes {0xFF, 0xFB, 0x90, 0x44} << 100 << Bytes {0xFF, 0xFB, 0xE0, 0x44} << 100;
        QTest::newRow("MPEG-2 mono") << Bytes {0xFF, 0xF3, 0x80, 0xC4} << 600 << Bytes {0xFF, 0xF3, 0xE0, 0xC4} << 255;
        QTest::newRow("MPEG-2.5 mono, 8 kHz") << Bytes {0xFF, 0xE3, 0x19, 0xC4} << 40 << Bytes {0xFF, 0xE3, 0xE8, 0xC4} << 40;
        QTest::newRow("no reservoir") << Bytes {0xFF, 0xFB, 0x90, 0x44} << 0 << Bytes {0xFF, 0xFB, 0xE0, 0x44} << 0;
    }

    void leadInFrameEndsWithTheReservoir()
    {
        QFETCH(Bytes, header);
        QFETCH(int, reservoirSize);
        QFETCH(Bytes, leadInHeader);
        QFETCH(int, kept);
        std::vector<unsigned char> reservoir(static_cast<size_t>(reservoirSize));
        std::iota(reservoir.begin(), reservoir.end(), static_cast<unsigned char>(1));

        const std::vector<unsigned char> frame = leadInFrame(header.data(), reservoir);
        QCOMPARE(Bytes({frame[0], frame[1], frame[2], frame[3]}), leadInHeader);
        const auto h = parseHeader(frame.data());
        QVERIFY(h);
        QCOMPARE(static_cast<int>(frame.size()), h->length);
        // Everything before the reservoir is zero: side information (silent granules, no reach back) and
        // the unused main data.
        const auto reservoirAt = frame.end() - kept;
        QVERIFY(std::all_of(frame.begin() + 4, reservoirAt, [](unsigned char b) { return b == 0; }));
        QVERIFY(std::equal(reservoirAt, frame.end(), reservoir.end() - kept));
    }
};

QTEST_GUILESS_MAIN(TstMpegFrame)
#include "tst_mpegframe.moc"
