// tst_mixerrewind.cpp: an output that holds half a second ahead of the listener and rewrites it at every change sounds exactly as one that holds nothing.
//
// Two players run the same tracks and the same changes (plays, stops, seeks, volume). The first is an
// output like the sound server's: it keeps half a second rendered ahead of the listener, and a change
// made while the listener is at frame A is heard from A + margin, through a rewrite of what it holds
// from there. The second renders only as far as the listener and makes each change when it reaches
// A + margin. What the listener hears of the first must be the second's output, frame for frame, and
// the positions the same.
#include "audiofixtures.h"
#include "decoder.h"
#include "mixer.h"
#include "stream.h"
#include "timeline.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

using namespace zenthra::engine;

namespace {

constexpr int kRate = 44100;
constexpr size_t kLead = kRate / 2;            // what the first output holds ahead of the listener
constexpr size_t kRequest = kRate / 10;        // and how much it renders at a time
constexpr size_t kMargin = kRate * 30 / 1000;  // a change is heard this long after the frame being heard
constexpr size_t kStep = kRate / 100;          // the listener moves on 10 ms at a time

struct Change
{
    enum Kind { Play, Stop, Seek, Volume } kind;
    double at;       // listener's time in seconds (a multiple of 10 ms)
    int stream = 0;
    double value = 0; // Seek: the position in seconds; Volume: the gain
};
using Changes = std::vector<Change>;

class Player
{
public:
    // `lead`: what the first output holds ahead of the listener. `late`: the first output takes each
    // change's rewrite this many frames after the change point, as an output whose thread woke late would
    // (the frames before were taken by the server already); the second makes each change that much later.
    Player(const std::vector<std::string> &files, bool ahead, size_t lead = kLead, size_t late = 0)
        : m_ahead(ahead)
        , m_lead(lead)
        , m_late(late)
    {
        // What the engine gives each stream for an output that holds `lead` ahead.
        const StreamSizes sizes = streamSizes(kRate, lead);
        for (const std::string &file : files) {
            OpenError error {};
            auto decoder = openDecoder(file.c_str(), error);
            QVERIFY(decoder);
            auto s = Stream::create(std::move(decoder), kRate, sizes.ahead, sizes.restart, sizes.history);
            QVERIFY(s);
            s->fill(s->restartFrames());
            m_mixer.add(s.get());
            m_streams.push_back(std::move(s));
        }
        if (ahead) {
            // Like a server's stream, opened and filled with silence before anything plays.
            m_mixer.rewriteAhead(kMargin, sizes.history, nullptr, nullptr);
            m_mixer.setHeard(0, false, kRate);
            serve(0);
        }
    }

    // Plays `seconds`, making the changes; gives what the listener heard, and fills `positions` with
    // every stream's position (in the order of the files) every 10 ms (-1 where a change was still on its way to being heard) and
    // `stops` with the frames the stops left off at (as the mixer gives them once each stop is heard).
    std::vector<int16_t> run(double seconds, const Changes &changes, std::vector<int64_t> &positions,
                             std::vector<int64_t> &stops)
    {
        const size_t end = static_cast<size_t>(seconds * kRate);
        std::vector<int16_t> heard(2 * end);
        for (size_t listener = 0; listener < end; listener += kStep) {
            bool changing = false;
            for (const Change &c : changes) {
                const size_t at = frameOf(c.at);
                changing |= listener >= at && listener <= at + kMargin + m_late;
                if (m_ahead && at == listener)
                    make(c, stops);
            }
            if (m_ahead) {
                serve(listener);
            } else {
                // Made exactly where the first output places them.
                for (const Change &c : changes)
                    if (const size_t s = frameOf(c.at) + kMargin + m_late; s >= listener && s < listener + kStep) {
                        renderTo(s);
                        make(c, stops);
                    }
                renderTo(listener + kStep);
            }
            {
                std::lock_guard lock(m_mixer.lock());
                for (const auto &[stop, stream, made] : m_stopped)
                    if (const int64_t at = m_mixer.stoppedAt(*m_streams[static_cast<size_t>(stream)]); at >= 0)
                        stops[stop] = at;
                for (const auto &s : m_streams)
                    positions.push_back(changing ? -1 : s->heardFrame(m_ahead ? m_mixer.heardOut() : listener));
            }
            std::copy_n(m_timeline.begin() + 2 * listener, 2 * kStep, heard.begin() + 2 * listener);
            if (m_ahead)
                m_mixer.setHeard(listener + kStep, false, kRate);
        }
        return heard;
    }

private:
    static size_t frameOf(double seconds) { return static_cast<size_t>(seconds * 100 + 0.5) * kStep; }

    void make(const Change &c, std::vector<int64_t> &stops)
    {
        Stream &s = *m_streams[static_cast<size_t>(c.stream)];
        if (c.kind == Change::Seek) {
            // A seek made with a stop of the same stream decides where the stream goes on from: the
            // stop's own frame is heard of no more (and a late rewrite does not move it), so it is
            // not compared.
            for (const auto &[stop, stream, at] : m_stopped)
                if (stream == c.stream && at == c.at)
                    stops[stop] = -1;
            std::erase_if(m_stopped, [&c](const auto &stopped) { return std::get<1>(stopped) == c.stream && std::get<2>(stopped) == c.at; });
            fill();
            QVERIFY(m_mixer.land(s, static_cast<int64_t>(c.value * s.rate())));
            return;
        }
        std::lock_guard lock(m_mixer.lock());
        std::erase_if(m_stopped, [&c](const auto &stopped) { return std::get<1>(stopped) == c.stream; });
        switch (c.kind) {
        case Change::Play: m_mixer.startPlaying(s); break;
        case Change::Stop:
            stops.push_back(m_mixer.stopPlaying(s));
            m_stopped.emplace_back(stops.size() - 1, c.stream, c.at);
            break;
        case Change::Volume: m_mixer.changeGain(static_cast<float>(c.value)); break;
        case Change::Seek: break;
        }
    }

    void fill()
    {
        for (const auto &s : m_streams)
            s->fill(s->aheadFrames());
    }

    // Renders from the mixer's own write point at output frame `from`, over what the timeline held.
    void render(size_t frames)
    {
        fill();
        const size_t from = m_mixer.written();
        m_timeline.resize(std::max(m_timeline.size(), 2 * (from + frames)));
        m_mixer.render(m_timeline.data() + 2 * from, frames);
    }

    void renderTo(size_t frame)
    {
        if (frame > m_mixer.written())
            render(frame - m_mixer.written());
    }

    // What the sound server's output does between two steps of the listener: rewrites from where a
    // change is heard, and keeps the lead rendered ahead.
    void serve(size_t listener)
    {
        uint64_t from = 0;
        uint64_t to = 0;
        bool asked = false;
        {
            std::lock_guard lock(m_mixer.lock());
            asked = m_mixer.takeRewrite(listener + kMargin + m_late, from, to);
        }
        if (asked) {
            QCOMPARE(m_mixer.written(), from);
            render(static_cast<size_t>(to - from));
        }
        while (m_mixer.written() < listener + m_lead)
            render(kRequest);
    }

    bool m_ahead;
    size_t m_lead;
    size_t m_late;
    // Each stopped stream's last stop: its place in `stops`, the stream, and when it was made.
    std::vector<std::tuple<size_t, int, double>> m_stopped;
    Mixer m_mixer;
    std::vector<std::unique_ptr<Stream>> m_streams;
    std::vector<int16_t> m_timeline;
};

size_t soundingFrames(const std::vector<int16_t> &pcm)
{
    size_t n = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
        n += pcm[i] != 0 || pcm[i + 1] != 0;
    return n;
}

} // namespace

class TestMixerRewind : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<std::string> m_files;

    // What the player that makes the changes where the listener is and rewrites an output holding `lead`
    // ahead gives the listener: exactly what the one that makes them where they are heard gives.
    void heardAsIfMadeWhereHeardWith(double seconds, const Changes &changes, size_t lead)
    {
        std::vector<int64_t> positionsAhead, positionsNow, stopsAhead, stopsNow;
        Player ahead(m_files, true, lead);
        Player now(m_files, false, lead);
        const std::vector<int16_t> heard = ahead.run(seconds, changes, positionsAhead, stopsAhead);
        const std::vector<int16_t> expected = now.run(seconds, changes, positionsNow, stopsNow);

        QVERIFY2(soundingFrames(expected) > expected.size() / 4, "the tracks are not heard at all");
        const auto differs = std::mismatch(heard.begin(), heard.end(), expected.begin());
        QVERIFY2(differs.first == heard.end(),
                 qPrintable(QStringLiteral("heard differently from frame %1").arg((differs.first - heard.begin()) / 2)));
        QCOMPARE(stopsAhead, stopsNow);
        QCOMPARE(positionsAhead, positionsNow);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        using enginefixtures::Format;
        auto add = [this](const char *name, int rate, const std::vector<int16_t> &pcm) {
            const std::string path = m_dir.filePath(QString::fromLatin1(name)).toStdString();
            QVERIFY(enginefixtures::writeAudio(path, Format::Wav, rate, 2, pcm));
            m_files.push_back(path);
        };
        add("numbered.wav", kRate, enginefixtures::frameNumbered(3 * kRate));        // 0: each frame names itself
        add("busy.wav", kRate, enginefixtures::busySignal(kRate, 2, 3 * kRate));     // 1
        add("short.wav", kRate, enginefixtures::busySignal(kRate, 2, kRate));        // 2: one second
        add("resampled.wav", 48000, enginefixtures::busySignal(48000, 2, 3 * 48000)); // 3: mixed at 44.1 kHz
        // 4 and 5: two loud tones, which the limiter turns down together
        add("loud440.wav", kRate, enginefixtures::sine(kRate, 2, 7 * kRate, 440.0, 0.9 * 32767));
        add("loud550.wav", kRate, enginefixtures::sine(kRate, 2, 7 * kRate, 550.0, 0.9 * 32767));
        add("tone.wav", kRate, enginefixtures::sine(kRate, 2, 3 * kRate, 1000, 0.6 * 32767)); // 6
    }

    void heardAsIfMadeWhereHeard_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<Changes>("changes");
        using C = Change;
        QTest::newRow("a volume change that changes nothing")
            << 2.0 << Changes {{C::Play, 0.0, 0}, {C::Volume, 1.0, 0, 1.0}};
        QTest::newRow("stop") << 2.0 << Changes {{C::Play, 0.0, 0}, {C::Stop, 1.2, 0}};
        QTest::newRow("a second track beside the first, then the first stopped")
            << 2.5 << Changes {{C::Play, 0.0, 0}, {C::Play, 0.8, 1}, {C::Stop, 1.5, 0}};
        QTest::newRow("seeks while playing")
            << 2.5 << Changes {{C::Play, 0.0, 1}, {C::Seek, 0.9, 1, 2.0}, {C::Seek, 1.4, 1, 0.1}};
        QTest::newRow("a change before the end of a track that has ended in the output")
            << 1.5 << Changes {{C::Play, 0.0, 2}, {C::Volume, 0.7, 0, 0.5}};
        QTest::newRow("stopped and played again before the stop was heard")
            << 2.0 << Changes {{C::Play, 0.0, 0}, {C::Stop, 1.0, 0}, {C::Play, 1.01, 0}};
        QTest::newRow("resampled: volume, stop, play again")
            << 2.5 << Changes {{C::Play, 0.0, 3}, {C::Volume, 0.6, 0, 0.3}, {C::Stop, 1.1, 3}, {C::Play, 1.5, 3}};
        // Changes made together, so that each one's fade starts where the other's does.
        QTest::newRow("a seek as the track starts to fade in")
            << 1.5 << Changes {{C::Play, 0.0, 1}, {C::Seek, 0.0, 1, 2.0}};
        QTest::newRow("two seeks at once, then a stop as a third lands")
            << 2.0 << Changes {{C::Play, 0.0, 1}, {C::Seek, 0.5, 1, 2.0}, {C::Seek, 0.5, 1, 0.3}, {C::Seek, 1.2, 1, 1.0}, {C::Stop, 1.2, 1}};
        QTest::newRow("a seek while a stop fades the track out, then a play")
            << 2.0 << Changes {{C::Play, 0.0, 0}, {C::Stop, 0.6, 0}, {C::Seek, 0.6, 0, 2.0}, {C::Play, 1.0, 0}};
        QTest::newRow("resampled: a seek while playing")
            << 1.5 << Changes {{C::Play, 0.0, 3}, {C::Seek, 0.7, 3, 1.5}};
    }

    // An output that holds seconds ahead (the sound server's, which mixes a second ahead of a stream
    // that holds one and a half): a change steps back over nearly all of it, and the limiter, busy with
    // two loud tones, goes on from the state it had there, not from rest.
    void aLongLeadIsRewrittenAsFirstRendered()
    {
        heardAsIfMadeWhereHeardWith(4.0, {{Change::Play, 0.0, 4}, {Change::Play, 0.0, 5}, {Change::Volume, 3.0, 0, 0.8}},
                                    5 * kRate / 2);
    }

    void heardAsIfMadeWhereHeard()
    {
        QFETCH(double, seconds);
        QFETCH(Changes, changes);
        heardAsIfMadeWhereHeardWith(seconds, changes, kLead);
    }

    // An output whose thread wakes late, or whose server is slow to answer, takes a change's rewrite after
    // the server has taken the frames from the change point on: the change is heard from the first frame
    // it can still rewrite, exactly as if it had been made that much later (its fades, ramp and
    // crossfade starting there, the positions and the stops' with it), and the wave never steps by more
    // than the tone's own largest step.  Cut where the rewrite starts instead, a play, a stop or a
    // volume change 28 ms late steps by 19,660 (the crest, 0.6 of full scale), a seek by 39,110.
    void lateRewriteHeardAsIfMadeLater_data()
    {
        QTest::addColumn<double>("lateMs");
        QTest::addColumn<Changes>("changes");
        using C = Change;
        // The tone is played from a crest (frame 11), and every change is made a whole number of its
        // periods later (10 ms apart), so that each is heard where a cut is the largest step.
        const Change fromCrest {C::Seek, 0.0, 6, 11.5 / kRate};
        const Changes play {fromCrest, {C::Play, 0.3, 6}};
        const Changes stop {fromCrest, {C::Play, 0.0, 6}, {C::Stop, 0.8, 6}};
        const Changes seek {fromCrest, {C::Play, 0.0, 6}, {C::Seek, 0.8, 6, 1.5 + 33.5 / kRate}}; // to a trough
        const Changes volume {fromCrest, {C::Play, 0.0, 6}, {C::Volume, 0.8, 0, 0.1}};
        for (double late : {1.0, 28.0, 120.0}) {
            const QByteArray ms = QByteArray::number(late) + " ms late: ";
            QTest::newRow(ms + "play") << late << play;
            QTest::newRow(ms + "stop") << late << stop;
            QTest::newRow(ms + "seek") << late << seek;
            QTest::newRow(ms + "volume") << late << volume;
        }
        QTest::newRow("a stop, then a play before the stop is heard, late")
            << 28.0 << Changes {fromCrest, {C::Play, 0.0, 6}, {C::Stop, 0.8, 6}, {C::Play, 0.81, 6}};
        QTest::newRow("a seek while a stop fades the tone out, then a play, late")
            << 28.0 << Changes {fromCrest, {C::Play, 0.0, 6}, {C::Stop, 0.8, 6}, {C::Seek, 0.82, 6, 2.0}, {C::Play, 1.2, 6}};
        QTest::newRow("a stop and a seek together, late")
            << 28.0 << Changes {fromCrest, {C::Play, 0.0, 6}, {C::Stop, 0.8, 6}, {C::Seek, 0.8, 6, 1.5 + 33.5 / kRate}};
        QTest::newRow("a seek and a stop together, late")
            << 28.0 << Changes {fromCrest, {C::Play, 0.0, 6}, {C::Seek, 0.8, 6, 1.5 + 33.5 / kRate}, {C::Stop, 0.8, 6}};
        QTest::newRow("a stop before the volume ramp is heard, late")
            << 28.0 << Changes {fromCrest, {C::Play, 0.0, 6}, {C::Volume, 0.8, 0, 0.3}, {C::Stop, 0.8, 6}};
    }

    void lateRewriteHeardAsIfMadeLater()
    {
        QFETCH(double, lateMs);
        QFETCH(Changes, changes);
        const auto late = static_cast<size_t>(lateMs * kRate / 1000 + 0.5);
        std::vector<int64_t> positionsAhead, positionsLater, stopsAhead, stopsLater;
        Player ahead(m_files, true, kLead, late);
        Player later(m_files, false, kLead, late);
        const std::vector<int16_t> heard = ahead.run(2.0, changes, positionsAhead, stopsAhead);
        const std::vector<int16_t> expected = later.run(2.0, changes, positionsLater, stopsLater);

        const int ownStep = enginefixtures::stepsOf(
                                enginefixtures::sine(kRate, 2, kRate / 10, 1000, 0.6 * 32767))
                                .largest;
        const auto steps = enginefixtures::stepsOf(heard);
        QVERIFY2(soundingFrames(heard) > heard.size() / 8, "the tone is not heard");
        QVERIFY2(steps.largest <= ownStep + ownStep / 100 + 2,
                 qPrintable(QStringLiteral("a step of %1 at output frame %2; the tone's own %3")
                                .arg(steps.largest).arg(steps.frame).arg(ownStep)));
        const auto differs = std::mismatch(heard.begin(), heard.end(), expected.begin());
        QVERIFY2(differs.first == heard.end(),
                 qPrintable(QStringLiteral("heard differently from frame %1").arg((differs.first - heard.begin()) / 2)));
        QCOMPARE(stopsAhead, stopsLater);
        QCOMPARE(positionsAhead, positionsLater);
    }

    // An output's answer that places the listener behind where the clock had run on to (a server late to
    // start playing, or stalled for a moment) does not take the clock back: it stays where it was until
    // the listener passes it, then follows the answers again.
    void theClockNeverStepsBack()
    {
        Mixer mixer(kRate);
        mixer.rewriteAhead(kMargin, streamSizes(kRate, kLead).history, nullptr, nullptr);
        std::vector<int16_t> out(2 * kLead);
        mixer.render(out.data(), kLead);
        mixer.setHeard(0, true, kRate);
        QThread::msleep(100);
        const uint64_t ranTo = mixer.heardOut();
        QVERIFY2(ranTo >= kRate / 10, qPrintable(QString::number(ranTo)));
        mixer.setHeard(kRate / 50, false, kRate); // the output says: 20 ms heard, and it has stopped
        QCOMPARE(mixer.heardOut(), ranTo);
        mixer.setHeard(ranTo + 100, false, kRate);
        QCOMPARE(mixer.heardOut(), ranTo + 100);
    }

    // The oracle above, checked against the file itself: a play at 0 s and a stop at 1.2 s are each heard
    // 30 ms later.  The play fades the track in over its first few milliseconds and the stop fades it out
    // over the frames after it (each frame of a fade the file's own, turned down); every frame in between
    // is heard in order as the file holds it, nothing after the fade-out, and the position stays on the
    // first frame not heard at all, which the next play goes on from.
    void stopHeardAtItsPlace()
    {
        std::vector<int64_t> positions, stops;
        Player ahead(m_files, true);
        const std::vector<int16_t> heard = ahead.run(2.0, {{Change::Play, 0.0, 0}, {Change::Stop, 1.2, 0}}, positions, stops);
        const int64_t fade = fadeFrames(kRate);
        const int64_t playOut = static_cast<int64_t>(kMargin);
        const int64_t stopOut = static_cast<int64_t>(1.2 * kRate) + playOut;
        const int64_t silentFrom = stopOut + fade;
        QCOMPARE(stops, std::vector<int64_t> {silentFrom - playOut});
        for (int64_t i = 0; i < static_cast<int64_t>(heard.size() / 2); ++i) {
            const int16_t *frame = &heard[2 * static_cast<size_t>(i)];
            const int64_t index = i - playOut; // the file's frame due at output frame i
            const int16_t own[2] = {static_cast<int16_t>(1 + index % 16384), static_cast<int16_t>(1 + index / 16384)};
            bool ok = true;
            if (i < playOut || i >= silentFrom)
                ok = frame[0] == 0 && frame[1] == 0;
            else if (i < playOut + fade || i >= stopOut)
                ok = frame[0] >= -1 && frame[0] <= own[0] + 1 && frame[1] >= -1 && frame[1] <= own[1] + 1; // within the dither
            else
                ok = enginefixtures::frameIndex(frame[0], frame[1]) == index;
            if (!ok)
                QFAIL(qPrintable(QStringLiteral("output frame %1 heard as %2, %3").arg(i).arg(frame[0]).arg(frame[1])));
        }
        QCOMPARE(positions[positions.size() - m_files.size()], silentFrom - playOut); // the first track's, last
    }
};

QTEST_GUILESS_MAIN(TestMixerRewind)
#include "tst_mixerrewind.moc"
