// streamstate.h: a stream's life as states and the moves between them, as one table that the engine's calls and the stream's worker both go through.
#pragma once

#include <cstdint>

namespace zenthra::engine {

// Where a stream stands, as the engine's calls and its worker see it (under the stream's `control`).
// The mixer keeps its own two flags, `playing` and `finished`: the worker and the calls read them to
// tell what happened (the end was played, a rewrite played it again), and report it here as an event.
enum class StreamState : uint8_t {
    Closed,       // nothing open and no worker: before the first play, and once a stop is heard
    Ended,        // as Closed, but played to its end and heard there: the next play starts again
    Opening,      // to play: its worker opens the file and lands the position (or waits for an MP3's length)
    Playing,      // open and in the mixer, to be heard (from the landing of a seek, when one waits)
    Stopping,     // open and in the mixer after a stop: its fade-out (or a seek's leaving frames) still sounds
    Ending,       // open and in the mixer, its last frame heard: the worker takes it out
    Closing,      // out of the mixer (or opened after a stop): the worker gives back its file and buffers
    ClosingEnded, // as Closing, after its end
    Gone,         // the engine is going away: the worker ends where it is
};
constexpr int kStreamStates = static_cast<int>(StreamState::Gone) + 1;

enum class StreamEvent : uint8_t {
    // The engine's calls.
    Play,       // play on from where it is
    Restart,    // play from the start
    FileGone,   // a play, but the file of a stream with nothing open cannot be read any more
    Stop,
    Seek,       // a position asked for (landed by the worker once the stream plays)
    Quit,       // the engine is going away
    // The worker's.
    Opened,     // the file is open at the position asked for
    OpenFailed, // the file is gone, changed or out of memory; its buffers are given back already
    Landed,     // a seek landed (or the file refused it, and the stream stays where it was)
    EndHeard,   // the mixer has played the last frame and the listener has heard it (or nothing sounds any more)
    PlaysAgain, // a rewrite of what the output holds ahead plays the end again: the stream plays on
    Silent,     // nothing of a stream that does not play sounds any more
    Released,   // the file and the buffers are given back
};
constexpr int kStreamEvents = static_cast<int>(StreamEvent::Released) + 1;

// What a move asks of the side that made it, in the order listed.
enum StreamAction : unsigned {
    Nothing = 0,
    Refuse = 1 << 0,      // the call fails with the file error
    FromStart = 1 << 1,   // the position asked for is the start; the stream is no longer at its end
    NoteSeek = 1 << 2,    // the position asked for is kept until the worker lands it
    StopMixing = 1 << 3,  // the mixer fades it out from the change point; the position stays where it is heard
    AddToMixer = 1 << 4,  // the stream is the mixer's to see
    StartMixing = 1 << 5, // the mixer fades it in from the change point (unless a seek is to land first)
    TakeOut = 1 << 6,     // out of the mixer, at the position last heard
    StartWorker = 1 << 7, // a worker is started for the stream
    WakeWorker = 1 << 8,  // the worker has something to do
};

struct StreamMove
{
    StreamState next;
    unsigned actions;
};

// The move `event` makes from `state`.  An event that does not apply there (a stop of a closed stream,
// a worker's event where no worker runs) leaves the state as it is and asks for nothing.
StreamMove streamMove(StreamState state, StreamEvent event);

// Whether the stream has a worker in a state, and whether it is in the mixer's sight (open, positioned,
// its ring read by the mixer).
constexpr bool hasWorker(StreamState s)
{
    return s != StreamState::Closed && s != StreamState::Ended && s != StreamState::Gone;
}
constexpr bool inMixer(StreamState s)
{
    return s == StreamState::Playing || s == StreamState::Stopping || s == StreamState::Ending;
}

const char *stateName(StreamState s);
const char *eventName(StreamEvent e);

} // namespace zenthra::engine
