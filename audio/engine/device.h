// device.h: the output under the mixer: the sound server's own client library where a server runs, SDL otherwise.
#pragma once

#include "mixer.h"

#include <memory>

namespace zenthra::engine {

// The samples an output takes: 16-bit integers, or 32-bit floating point (full scale at 1.0).
enum class SampleFormat { Int16, Float32 };
struct OutputFormat
{
    int rate = 44100;
    SampleFormat sample = SampleFormat::Int16;
};
// What loses nothing on its way to an output whose own samples are `bits` deep, integer or floating
// point: floating point for a floating-point output or one deeper than 16 bits, 16 bits otherwise.
inline SampleFormat losslessFormat(int bits, bool floating)
{
    return floating || bits > 16 ? SampleFormat::Float32 : SampleFormat::Int16;
}
// The rates the engine plays at.
inline bool engineRate(long rate) { return rate >= 8000 && rate <= 192000; }

// One opened output pulling from a mixer; closing happens in the destructor.
//
// Two kinds: a stream on the PulseAudio server (which PipeWire's pulse server also serves), chosen
// whenever a server answers and SDL_AUDIODRIVER does not name an SDL driver; and SDL's default output,
// for every other case (a bare sound card, and SDL's dummy and disk drivers).
//
// The device is paused once nothing plays and the last sound has been played out: the server's stream
// is corked, and nothing wakes for it; SDL's device is paused, though SDL's thread goes on waking to play
// silence. resume() starts it again for a play.  When the server or the sound card goes away, lost() says so;
// the owner then closes the device and opens one of the same kind again once there is one.
class OutputDevice
{
public:
    enum class Failure { None, NoDriver };
    enum class Kind { Server, Sdl };

    // Opens the system's default output, stereo, pulling from `mixer`; paused until resume().  It plays
    // at the server's or the device's own rate and in a sample format that loses nothing on the way to
    // it, where the server or SDL tells them; at `freq` Hz and 16 bits otherwise.  The output sets the
    // mixer's rate before it renders anything.  Returns null (with `failure` set) when no output can be
    // had.
    static std::unique_ptr<OutputDevice> open(Mixer &mixer, int freq, Failure &failure);
    // Opens an output of `kind` again (after lost()) in `format`, that of the one lost, whatever the
    // server's or the device's own is now (the server or SDL converts), as the streams are converted to
    // that rate already; or null while there is none.
    static std::unique_ptr<OutputDevice> reopen(Kind kind, Mixer &mixer, OutputFormat format);

    virtual ~OutputDevice() = default;
    OutputDevice(const OutputDevice &) = delete;
    OutputDevice &operator=(const OutputDevice &) = delete;

    virtual Kind kind() const = 0;
    // What the mixer renders for the output.
    OutputFormat format() const { return m_format; }
    // The output has gone away (server ended, device unplugged); nothing more is pulled from the mixer.
    virtual bool lost() const = 0;
    // Starts the output for a stream that plays; a no-op when it runs.  New frames are heard at once:
    // whatever silence was queued while nothing played is dropped.
    virtual void resume() = 0;
    // Pauses the output once nothing plays and everything the mixer rendered that sounds has been played
    // out to the listener.  Called a few times a second.
    virtual void pauseWhenIdle() = 0;
    // Paused, and sure to call the notice given to watchLoss() should it be lost: the owner need not
    // look at it again until a stream plays.
    virtual bool restful() const = 0;
    // Frames the output holds ahead of the listener, when it rewrites them at every change (see
    // Mixer::rewriteAhead); 0 for an output that plays what it is given within a few milliseconds.
    virtual size_t lead() const { return 0; }
    // How long after the frame being heard a change is heard, in frames (with lead() only).
    virtual size_t changeMargin() const { return 0; }
    // Renders again, from where a change is heard, what the output holds ahead, if a change asked for it.
    virtual void rewrite() {}
    // `notice(arg)` is called, on the output's own thread, when the output is lost.
    void watchLoss(void (*notice)(void *), void *arg)
    {
        m_lossNotice = notice;
        m_lossArg = arg;
    }

protected:
    OutputDevice() = default;
    OutputFormat m_format;
    void noticeLoss() const
    {
        if (m_lossNotice)
            m_lossNotice(m_lossArg);
    }

private:
    void (*m_lossNotice)(void *) = nullptr;
    void *m_lossArg = nullptr;
};

// The PulseAudio client output, or null (nothing printed) when no server answers: in `format`, or with
// `followSink` at the default sink's own rate and a format that loses nothing on the way to it (`format`
// where the server does not say).
std::unique_ptr<OutputDevice> openServerOutput(Mixer &mixer, OutputFormat format, bool followSink);

// The name the program's output goes by on the sound server and in mixers.
inline constexpr const char *kOutputName = "Zenthra";

} // namespace zenthra::engine
