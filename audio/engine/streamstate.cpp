// streamstate.cpp: the table of a stream's moves.
#include "streamstate.h"

namespace zenthra::engine {

namespace {

using S = StreamState;
using E = StreamEvent;

struct Row
{
    StreamState state;
    StreamEvent event;
    StreamState next;
    unsigned actions;
};

// Every move a stream makes; a pair not listed is ignored.  Read a state's rows from top to bottom:
// the calls first, then what its worker finds.
constexpr Row kMoves[] = {
    // Nothing open, no worker.  A seek is kept for the next play.
    {S::Closed, E::Play, S::Opening, StartWorker},
    {S::Closed, E::Restart, S::Opening, FromStart | StartWorker},
    {S::Closed, E::FileGone, S::Closed, Refuse},
    {S::Closed, E::Seek, S::Closed, NoteSeek},
    {S::Closed, E::Quit, S::Gone, Nothing},

    // At its end: a play starts it again; a seek takes it away from the end, and the next play goes there.
    {S::Ended, E::Play, S::Opening, FromStart | StartWorker},
    {S::Ended, E::Restart, S::Opening, FromStart | StartWorker},
    {S::Ended, E::FileGone, S::Ended, Refuse},
    {S::Ended, E::Seek, S::Closed, NoteSeek},
    {S::Ended, E::Quit, S::Gone, Nothing},

    // The worker opens it.  A stop meanwhile lets the open finish and closes the stream again.
    {S::Opening, E::Restart, S::Opening, FromStart | WakeWorker},
    {S::Opening, E::FileGone, S::Opening, Refuse},
    {S::Opening, E::Stop, S::Closing, WakeWorker},
    {S::Opening, E::Seek, S::Opening, NoteSeek | WakeWorker},
    {S::Opening, E::Quit, S::Gone, WakeWorker},
    {S::Opening, E::Opened, S::Playing, AddToMixer | StartMixing},
    {S::Opening, E::OpenFailed, S::Closed, Nothing}, // silent where it was

    // Heard.  Its end played but not yet heard is still Playing: a play or a stop there goes on from
    // what the listener hears.
    {S::Playing, E::Restart, S::Playing, FromStart | WakeWorker},
    {S::Playing, E::Stop, S::Stopping, StopMixing | WakeWorker},
    {S::Playing, E::Seek, S::Playing, NoteSeek | WakeWorker},
    {S::Playing, E::Quit, S::Gone, WakeWorker},
    {S::Playing, E::Landed, S::Playing, StartMixing},
    {S::Playing, E::EndHeard, S::Ending, Nothing},

    // Fading out.  A seek waits for the next play.  A stop again keeps where the first one left it.
    {S::Stopping, E::Play, S::Playing, StartMixing | WakeWorker},
    {S::Stopping, E::Restart, S::Playing, FromStart | WakeWorker},
    {S::Stopping, E::Stop, S::Stopping, StopMixing},
    {S::Stopping, E::Seek, S::Stopping, NoteSeek | WakeWorker},
    {S::Stopping, E::Quit, S::Gone, WakeWorker},
    {S::Stopping, E::EndHeard, S::Ending, Nothing},
    {S::Stopping, E::PlaysAgain, S::Playing, Nothing},
    {S::Stopping, E::Silent, S::Closing, TakeOut},

    // Its end heard, still in the mixer while a seek's leaving frames sound.  A rewrite may play the
    // end again, and a stop then stops that.
    {S::Ending, E::Play, S::Playing, FromStart | WakeWorker},
    {S::Ending, E::Restart, S::Playing, FromStart | WakeWorker},
    {S::Ending, E::Stop, S::Ending, StopMixing},
    {S::Ending, E::Seek, S::Stopping, NoteSeek | WakeWorker},
    {S::Ending, E::Quit, S::Gone, WakeWorker},
    {S::Ending, E::PlaysAgain, S::Playing, Nothing},
    {S::Ending, E::Silent, S::ClosingEnded, TakeOut},

    // Being closed.  A play opens it again once it is; an open that a stop overtook is put through the
    // mixer's way out, so that it leaves at the position landed.
    {S::Closing, E::Play, S::Opening, WakeWorker},
    {S::Closing, E::Restart, S::Opening, FromStart | WakeWorker},
    {S::Closing, E::FileGone, S::Closing, Refuse},
    {S::Closing, E::Seek, S::Closing, NoteSeek | WakeWorker},
    {S::Closing, E::Quit, S::Gone, WakeWorker},
    {S::Closing, E::Opened, S::Stopping, AddToMixer},
    {S::Closing, E::OpenFailed, S::Closed, Nothing},
    {S::Closing, E::Released, S::Closed, Nothing},

    {S::ClosingEnded, E::Play, S::Opening, FromStart | WakeWorker},
    {S::ClosingEnded, E::Restart, S::Opening, FromStart | WakeWorker},
    {S::ClosingEnded, E::FileGone, S::ClosingEnded, Refuse},
    {S::ClosingEnded, E::Seek, S::Closing, NoteSeek | WakeWorker},
    {S::ClosingEnded, E::Quit, S::Gone, WakeWorker},
    {S::ClosingEnded, E::Released, S::Ended, Nothing},
};

} // namespace

StreamMove streamMove(StreamState state, StreamEvent event)
{
    for (const Row &row : kMoves)
        if (row.state == state && row.event == event)
            return {row.next, row.actions};
    return {state, Nothing};
}

const char *stateName(StreamState s)
{
    switch (s) {
    case S::Closed: return "Closed";
    case S::Ended: return "Ended";
    case S::Opening: return "Opening";
    case S::Playing: return "Playing";
    case S::Stopping: return "Stopping";
    case S::Ending: return "Ending";
    case S::Closing: return "Closing";
    case S::ClosingEnded: return "ClosingEnded";
    case S::Gone: return "Gone";
    }
    return "?";
}

const char *eventName(StreamEvent e)
{
    switch (e) {
    case E::Play: return "Play";
    case E::Restart: return "Restart";
    case E::FileGone: return "FileGone";
    case E::Stop: return "Stop";
    case E::Seek: return "Seek";
    case E::Quit: return "Quit";
    case E::Opened: return "Opened";
    case E::OpenFailed: return "OpenFailed";
    case E::Landed: return "Landed";
    case E::EndHeard: return "EndHeard";
    case E::PlaysAgain: return "PlaysAgain";
    case E::Silent: return "Silent";
    case E::Released: return "Released";
    }
    return "?";
}

} // namespace zenthra::engine
