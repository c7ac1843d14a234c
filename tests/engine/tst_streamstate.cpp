// tst_streamstate.cpp: the table of a stream's moves: what holds for every state and event, and the moves that say what a listener hears.
#include "streamstate.h"

#include <QTest>

#include <vector>

using zenthra::engine::StreamEvent;
using zenthra::engine::StreamMove;
using zenthra::engine::StreamState;
using namespace zenthra::engine;

Q_DECLARE_METATYPE(StreamState)
Q_DECLARE_METATYPE(StreamEvent)

namespace {

bool isCall(StreamEvent e)
{
    return e == StreamEvent::Play || e == StreamEvent::Restart || e == StreamEvent::FileGone || e == StreamEvent::Stop
        || e == StreamEvent::Seek || e == StreamEvent::Quit;
}

// Every state and event, with the move the table makes.
template<typename Check>
void forEveryMove(Check check)
{
    for (int s = 0; s < kStreamStates; ++s)
        for (int e = 0; e < kStreamEvents; ++e) {
            const auto state = static_cast<StreamState>(s);
            const auto event = static_cast<StreamEvent>(e);
            check(state, event, streamMove(state, event));
        }
}

QByteArray where(StreamState s, StreamEvent e, const StreamMove &m)
{
    return QByteArray(stateName(s)) + " + " + eventName(e) + " -> " + stateName(m.next) + " (actions "
        + QByteArray::number(m.actions, 2) + ")";
}

} // namespace

class TstStreamState : public QObject
{
    Q_OBJECT

private slots:
    // A stream has one worker from the play that starts it to the worker's own end: a play of a stream
    // whose worker is still closing it must wake that worker, not start a second one on the same file;
    // and no move may leave a stream waiting to be opened, or in the mixer, with no worker to do it.
    void aStreamHasOneWorkerFromPlayToItsEnd()
    {
        forEveryMove([](StreamState s, StreamEvent e, const StreamMove &m) {
            const bool starts = m.actions & StartWorker;
            if (!hasWorker(s) && hasWorker(m.next))
                QVERIFY2(starts, where(s, e, m));
            if (starts)
                QVERIFY2(!hasWorker(s) && hasWorker(m.next) && isCall(e), where(s, e, m));
            // Only the worker itself decides that it is done (or the engine's end, which it waits for).
            if (hasWorker(s) && !hasWorker(m.next))
                QVERIFY2(e == StreamEvent::OpenFailed || e == StreamEvent::Released || e == StreamEvent::Quit,
                         where(s, e, m));
            // A worker is woken only where there is one, and a call that gives it a new state wakes it.
            if (m.actions & WakeWorker)
                QVERIFY2(hasWorker(s), where(s, e, m));
            if (isCall(e) && hasWorker(s) && m.next != s)
                QVERIFY2(m.actions & WakeWorker, where(s, e, m));
        });
    }

    // The mixer reads a stream's ring on its own thread, with no lock of the stream's: a stream comes into
    // its sight only once open, and leaves it only by being taken out, before its buffers are given back.
    // Only a stream in the mixer is faded out, and one fades in only where it then plays.
    void theMixerSeesAStreamOnlyWhileItIsOpen()
    {
        forEveryMove([](StreamState s, StreamEvent e, const StreamMove &m) {
            const bool adds = m.actions & AddToMixer;
            const bool takesOut = m.actions & TakeOut;
            if (!inMixer(s) && inMixer(m.next))
                QVERIFY2(adds && e == StreamEvent::Opened, where(s, e, m));
            if (adds)
                QVERIFY2(!inMixer(s) && inMixer(m.next), where(s, e, m));
            if (inMixer(s) && !inMixer(m.next) && m.next != StreamState::Gone)
                QVERIFY2(takesOut, where(s, e, m));
            if (takesOut)
                QVERIFY2(inMixer(s) && !inMixer(m.next) && e == StreamEvent::Silent, where(s, e, m));
            if (m.actions & StopMixing)
                QVERIFY2(inMixer(s) && m.next != StreamState::Playing, where(s, e, m));
            if (m.actions & StartMixing)
                QVERIFY2((inMixer(s) || adds) && m.next == StreamState::Playing, where(s, e, m));
        });
    }

    // What cannot happen where it is reported changes nothing: a worker's report where no worker runs, any
    // call once the engine is going away, a refused play.  A play is refused only for a missing file,
    // and only where no file is open: an open stream plays on from the descriptor it holds.
    void eventsThatDoNotApplyChangeNothing()
    {
        forEveryMove([](StreamState s, StreamEvent e, const StreamMove &m) {
            const bool unchanged = m.next == s && m.actions == Nothing;
            if (!isCall(e) && !hasWorker(s))
                QVERIFY2(unchanged, where(s, e, m));
            if (s == StreamState::Gone)
                QVERIFY2(unchanged, where(s, e, m));
            if (m.actions & Refuse)
                QVERIFY2(e == StreamEvent::FileGone && m.actions == Refuse && m.next == s, where(s, e, m));
            if (e == StreamEvent::FileGone && s != StreamState::Gone)
                QVERIFY2(inMixer(s) ? unchanged : (m.actions & Refuse) != 0, where(s, e, m));
            if (e == StreamEvent::Quit && s != StreamState::Gone)
                QVERIFY2(m.next == StreamState::Gone, where(s, e, m));
            // Only a stream that is not at its end, or asked to start again, plays on.
            if (m.next == StreamState::Opening && (s == StreamState::Ended || s == StreamState::ClosingEnded))
                QVERIFY2(m.actions & FromStart, where(s, e, m));
        });
    }

    // Runs of events from a closed stream, as the engine's calls and the worker make them, and where
    // they leave it: the state, and whether the last move goes on from the start.
    void runsOfEvents_data()
    {
        QTest::addColumn<std::vector<StreamEvent>>("events");
        QTest::addColumn<StreamState>("last");
        QTest::addColumn<bool>("fromStart");
        using E = StreamEvent;
        using S = StreamState;
        QTest::newRow("played and opened") << std::vector {E::Play, E::Opened} << S::Playing << false;
        QTest::newRow("a play while playing changes nothing") << std::vector {E::Play, E::Opened, E::Play} << S::Playing << false;
        QTest::newRow("stopped and heard out: closed")
            << std::vector {E::Play, E::Opened, E::Stop, E::Silent, E::Released} << S::Closed << false;
        QTest::newRow("played again during the fade-out: fades back in")
            << std::vector {E::Play, E::Opened, E::Stop, E::Play} << S::Playing << false;
        QTest::newRow("played to its end and heard: the next play starts again")
            << std::vector {E::Play, E::Opened, E::EndHeard, E::Silent, E::Released, E::Play} << S::Opening << true;
        QTest::newRow("played while its end closes it: starts again")
            << std::vector {E::Play, E::Opened, E::EndHeard, E::Silent, E::Play} << S::Opening << true;
        QTest::newRow("stopped before its end was heard: goes on from the stop")
            << std::vector {E::Play, E::Opened, E::Stop, E::Silent, E::Released, E::Play} << S::Opening << false;
        QTest::newRow("a seek after the end: the next play goes there")
            << std::vector {E::Play, E::Opened, E::EndHeard, E::Silent, E::Released, E::Seek, E::Play} << S::Opening << false;
        QTest::newRow("a seek as its end is heard: the next play goes there")
            << std::vector {E::Play, E::Opened, E::EndHeard, E::Seek, E::Silent, E::Released, E::Play} << S::Opening
            << false;
        QTest::newRow("a rewrite plays the end again: plays on")
            << std::vector {E::Play, E::Opened, E::EndHeard, E::PlaysAgain} << S::Playing << false;
        QTest::newRow("stopped while opening: closed once opened")
            << std::vector {E::Play, E::Stop, E::Opened, E::Silent, E::Released} << S::Closed << false;
        QTest::newRow("stopped and played while opening: plays once opened")
            << std::vector {E::Play, E::Stop, E::Play, E::Opened} << S::Playing << false;
        QTest::newRow("the file could not be opened: silent, closed")
            << std::vector {E::Play, E::OpenFailed} << S::Closed << false;
        QTest::newRow("a deleted file: the play is refused") << std::vector {E::FileGone} << S::Closed << false;
        QTest::newRow("a seek while playing lands and plays on")
            << std::vector {E::Play, E::Opened, E::Seek, E::Landed} << S::Playing << false;
        QTest::newRow("the engine goes away while playing")
            << std::vector {E::Play, E::Opened, E::Quit, E::Stop, E::Released} << S::Gone << false;
    }
    void runsOfEvents()
    {
        QFETCH(std::vector<StreamEvent>, events);
        QFETCH(StreamState, last);
        QFETCH(bool, fromStart);
        StreamState s = StreamState::Closed;
        StreamMove m {s, Nothing};
        for (StreamEvent e : events) {
            m = streamMove(s, e);
            s = m.next;
        }
        QCOMPARE(stateName(s), stateName(last));
        QCOMPARE((m.actions & FromStart) != 0, fromStart);
    }
};

QTEST_GUILESS_MAIN(TstStreamState)
#include "tst_streamstate.moc"
