// A small synthesizer that composes the start-up track: a calm, looping ambient piece in D major (soft pads,
// a sine bass, a bell arpeggio through a ping-pong delay, a gentle melody, all in a shared reverb), written as
// a 44.1 kHz stereo MP3.
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr double Pi = 3.14159265358979323846;
constexpr double Bpm = 72.0;
constexpr double Beat = 60.0 / Bpm;
constexpr double Bar = 4.0 * Beat;
constexpr int Bars = 32;                       // four turns of an eight-bar progression, about 107 seconds
constexpr int CycleBars = 8;
constexpr long ControlFrames = 32;           // envelopes and filters are updated once per this many frames

double midiToHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// A fixed random source, so the piece is the same on every build.
class Rng
{
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    double uniform()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return double((z ^ (z >> 31)) >> 11) / double(1ull << 53);
    }

private:
    uint64_t m_state;
};

// The piece is one loop: every note is written round the end of the buffer, so a tail that rings past the
// last bar sounds under the first one and the track joins itself without a seam.
struct Loop
{
    explicit Loop(size_t frames) : left(frames), right(frames) {}
    size_t size() const { return left.size(); }
    void add(long frame, float l, float r)
    {
        // Notes start at most a bar before the top and ring at most a few seconds past the end.
        const long n = long(size());
        const size_t i = size_t(frame < 0 ? frame + n : frame >= n ? frame - n : frame);
        left[i] += l;
        right[i] += r;
    }
    std::vector<float> left, right;
};

struct Chord
{
    std::array<int, 4> pad;   // the voicing held by the pads
    int bass;                 // the root, two octaves down
};

// Dmaj9, F#m7, Gmaj9, Asus4, Bm9 (over its root in the bass), F#m7, Gmaj7, A add9.
const std::array<Chord, CycleBars> Progression = {{
    {{57, 61, 64, 66}, 38},
    {{57, 61, 64, 66}, 42},
    {{55, 59, 62, 66}, 43},
    {{57, 62, 64, 69}, 45},
    {{57, 61, 62, 66}, 47},
    {{57, 61, 64, 68}, 42},
    {{55, 59, 62, 66}, 43},
    {{57, 61, 64, 71}, 45},
}};

struct Note
{
    double beat;     // start, in beats from the top of the cycle
    double beats;    // length
    int pitch;
};

// The melody enters in the third turn; the fourth answers it and falls silent before the loop begins again.
const std::vector<Note> MelodyA = {
    {0, 2, 78},  {2, 1, 76},  {3, 1, 74},  {4, 3, 73},  {7, 1, 69},  {8, 2, 71},  {10, 2, 74}, {12, 4, 76},
    {16, 1, 78}, {17, 1, 81}, {18, 2, 78}, {20, 2, 76}, {22, 2, 73}, {24, 1, 74}, {25, 1, 71}, {26, 2, 74},
    {28, 3, 76},
};
const std::vector<Note> MelodyB = {
    {0, 2, 69},  {2, 2, 78},  {4, 4, 76},  {8, 2, 74},  {10, 2, 71}, {12, 4, 69},
    {16, 2, 71}, {18, 2, 74}, {20, 4, 73}, {24, 3, 74},
};

long frameAt(double seconds)
{
    return long(std::lround(seconds * Rate));
}

// A warm saw: the upper harmonics fall away quickly, so the pads stay soft.
std::vector<float> warmSawTable()
{
    constexpr int Size = 4096;
    std::vector<float> table(Size + 1);
    for (int i = 0; i <= Size; ++i) {
        double v = 0.0;
        for (int h = 1; h <= 14; ++h)
            v += std::sin(2.0 * Pi * h * i / Size) / h * std::exp(-0.22 * h);
        table[size_t(i)] = float(v * 0.9);
    }
    return table;
}

float lookup(const std::vector<float> &table, double phase)
{
    const double pos = phase * double(table.size() - 1);
    const size_t i = size_t(pos);
    const float frac = float(pos - double(i));
    return table[i] + (table[i + 1] - table[i]) * frac;
}

// sin(2 pi cycles) from a table: the synthesizer calls it tens of millions of times.
float sine(double cycles)
{
    static const std::vector<float> table = [] {
        std::vector<float> t(4097);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = float(std::sin(2.0 * Pi * double(i) / 4096.0));
        return t;
    }();
    return lookup(table, cycles - std::floor(cycles));
}

void renderPads(Loop &out, Rng &rng)
{
    const std::vector<float> table = warmSawTable();
    const double attack = 1.4, release = 2.6, lead = 0.3;
    for (int bar = 0; bar < Bars; ++bar) {
        const Chord &chord = Progression[size_t(bar % CycleBars)];
        const double start = bar * Bar - lead;
        const double hold = Bar + lead;
        const long frames = frameAt(hold + release);
        for (size_t v = 0; v < chord.pad.size(); ++v) {
            // Three slightly detuned copies of each note, spread across the stereo field.
            const double cents[3] = {-7.0, 0.3, 6.5};
            const float pans[3] = {0.2f, 0.5f, 0.8f};
            double phase[3];
            for (double &p : phase)
                p = rng.uniform();
            const double base = midiToHz(chord.pad[v]);
            double step[3];
            for (int o = 0; o < 3; ++o)
                step[o] = base * std::pow(2.0, cents[o] / 1200.0) / Rate;
            const double breath = rng.uniform() * 2.0 * Pi;
            float low = 0.0f;
            float gain = 0.0f, k = 0.0f;
            for (long i = 0; i < frames; ++i) {
                if (i % ControlFrames == 0) {
                    // Envelope and filter move slowly: computing them once a block is plenty.
                    const double t = double(i) / Rate;
                    double env = t < attack ? 0.5 - 0.5 * std::cos(Pi * t / attack) : 1.0;
                    if (t > hold)
                        env *= std::exp(-3.0 * (t - hold) / release) * std::max(0.0, 1.0 - (t - hold) / release);
                    const double absolute = start + t;
                    env *= 1.0 + 0.18 * std::sin(2.0 * Pi * 0.11 * absolute + breath);
                    gain = float(0.030 * env);
                    // A one-pole low pass whose opening drifts slowly, so the chord breathes.
                    const double cutoff = 1100.0 + 700.0 * std::sin(2.0 * Pi * 0.05 * absolute + breath);
                    k = float(1.0 - std::exp(-2.0 * Pi * cutoff / Rate));
                }
                float l = 0.0f, r = 0.0f;
                for (int o = 0; o < 3; ++o) {
                    phase[o] += step[o];
                    if (phase[o] >= 1.0)
                        phase[o] -= 1.0;
                    const float s = lookup(table, phase[o]);
                    l += s * (1.0f - pans[o]);
                    r += s * pans[o];
                }
                low += k * (0.5f * (l + r) - low);
                const float width = 0.5f * (l - r);
                out.add(frameAt(start) + i, gain * (low + width * 0.6f), gain * (low - width * 0.6f));
            }
        }
    }
}

void renderBass(Loop &out)
{
    for (int bar = 0; bar < Bars; ++bar) {
        const double f = midiToHz(Progression[size_t(bar % CycleBars)].bass + 12);
        const long frames = frameAt(Bar + 0.8);
        double phase = 0.0;
        for (long i = 0; i < frames; ++i) {
            const double t = double(i) / Rate;
            double env = std::min(1.0, t / 0.06) * (0.55 + 0.45 * std::exp(-t / 0.9));
            if (t > Bar - 0.1)
                env *= std::max(0.0, 1.0 - (t - (Bar - 0.1)) / 0.9);
            phase += f / Rate;
            const double s = sine(phase) + 0.25 * sine(2.0 * phase);
            const float v = float(0.10 * env * s);
            out.add(frameAt(bar * Bar) + i, v, v);
        }
    }
}

// How loud the arpeggio is in each bar: it rises through the first turn and fades in the last, so the loop's
// join is quiet.
double arpLevel(int bar)
{
    if (bar < 4)
        return 0.0;
    if (bar < 8)
        return (bar - 3) / 5.0;
    if (bar >= 28)
        return 1.0 - (bar - 27) / 5.0;
    return 1.0;
}

void renderArpeggio(Loop &out)
{
    static const int pattern[8] = {0, 1, 2, 3, 4, 3, 2, 1};
    for (int bar = 0; bar < Bars; ++bar) {
        const double level = arpLevel(bar);
        if (level <= 0.0)
            continue;
        const Chord &chord = Progression[size_t(bar % CycleBars)];
        const int tones[5] = {chord.pad[0] + 12, chord.pad[1] + 12, chord.pad[2] + 12, chord.pad[3] + 12,
                              chord.pad[0] + 24};
        for (int step = 0; step < 8; ++step) {
            const double f = midiToHz(tones[pattern[step]]);
            const double start = bar * Bar + step * Beat / 2.0;
            const float pan = step % 2 == 0 ? 0.38f : 0.62f;
            // Accent the first note of each half bar a little.
            const double accent = step % 4 == 0 ? 1.0 : 0.78;
            const long frames = frameAt(1.6);
            double carrier = 0.0, modulator = 0.0;
            double decay = 1.0, index = 1.3;
            const double decayStep = std::exp(-1.0 / (0.42 * Rate)), indexStep = std::exp(-1.0 / (0.15 * Rate));
            for (long i = 0; i < frames; ++i) {
                const double t = double(i) / Rate;
                const double env = std::min(1.0, t / 0.004) * decay;
                decay *= decayStep;
                index *= indexStep;
                modulator += 2.0 * f / Rate;
                carrier += f / Rate;
                const double s = sine(carrier + index / (2.0 * Pi) * sine(modulator));
                const float v = float(0.055 * level * accent * env * s);
                out.add(frameAt(start) + i, v * (1.0f - pan) * 2.0f, v * pan * 2.0f);
            }
        }
    }
}

void renderMelody(Loop &out)
{
    auto play = [&out](const std::vector<Note> &line, int cycle) {
        for (const Note &n : line) {
            const double f = midiToHz(n.pitch);
            const double start = cycle * CycleBars * Bar + n.beat * Beat;
            const double hold = n.beats * Beat;
            const double release = 0.6;
            const long frames = frameAt(hold + release);
            double phase = 0.0;
            for (long i = 0; i < frames; ++i) {
                const double t = double(i) / Rate;
                double env = std::min(1.0, t / 0.09) * (0.75 + 0.25 * std::exp(-t / 0.5));
                if (t > hold)
                    env *= std::exp(-(t - hold) / (release / 4.0));
                // A slow vibrato that only arrives once the note has settled.
                const double vibrato = 1.0 + 0.0035 * std::min(1.0, std::max(0.0, t - 0.35) / 0.5)
                                                 * sine(5.0 * t);
                phase += f * vibrato / Rate;
                const double s = sine(phase) + 0.22 * sine(2.0 * phase) + 0.06 * sine(3.0 * phase);
                const float v = float(0.085 * env * s);
                out.add(frameAt(start) + i, v * 0.95f, v * 1.05f);
            }
        }
    };
    play(MelodyA, 2);
    play(MelodyB, 3);
}

// Echoes and the room have died away this long after a sound. The effects first run over the last stretch of
// the loop, so the start of the track already carries the tails of its end.
constexpr double TailSeconds = 8.0;

template<typename Step>
void aroundTheLoop(size_t frames, Step step)
{
    const size_t warm = std::min(frames, size_t(frameAt(TailSeconds)));
    for (size_t n = 0; n < warm + frames; ++n) {
        const size_t i = n < warm ? frames - warm + n : n - warm;
        step(i, n >= warm);
    }
}

// A ping-pong echo a dotted eighth apart.
Loop pingPong(const Loop &dry, double seconds, float feedback)
{
    const size_t d = size_t(frameAt(seconds));
    std::vector<float> left(d), right(d);
    Loop wet(dry.size());
    size_t pos = 0;
    aroundTheLoop(dry.size(), [&](size_t i, bool keep) {
        const float outL = left[pos], outR = right[pos];
        left[pos] = 0.5f * (dry.left[i] + dry.right[i]) + feedback * outR;
        right[pos] = feedback * outL;
        if (++pos == d)
            pos = 0;
        if (keep) {
            wet.left[i] = outL;
            wet.right[i] = outR;
        }
    });
    return wet;
}

// A classic comb-and-all-pass room: eight damped combs in parallel, four all-passes in series, per side.
class Reverb
{
public:
    Reverb()
    {
        static const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        static const int passes[4] = {556, 441, 341, 225};
        for (int side = 0; side < 2; ++side) {
            const int spread = side * 23;
            for (int i = 0; i < 8; ++i)
                m_comb[side][i].buffer.assign(size_t(combs[i] + spread), 0.0f);
            for (int i = 0; i < 4; ++i)
                m_pass[side][i].buffer.assign(size_t(passes[i] + spread), 0.0f);
        }
    }

    void process(float in, float &outL, float &outR)
    {
        float out[2];
        for (int side = 0; side < 2; ++side) {
            float sum = 0.0f;
            for (Comb &c : m_comb[side]) {
                const float y = c.buffer[c.pos];
                c.store = y * (1.0f - Damping) + c.store * Damping;
                c.buffer[c.pos] = in * 0.015f + c.store * RoomSize;
                if (++c.pos == c.buffer.size())
                    c.pos = 0;
                sum += y;
            }
            for (AllPass &a : m_pass[side]) {
                const float b = a.buffer[a.pos];
                a.buffer[a.pos] = sum + b * 0.5f;
                if (++a.pos == a.buffer.size())
                    a.pos = 0;
                sum = b - sum;
            }
            out[side] = sum;
        }
        outL = out[0];
        outR = out[1];
    }

private:
    static constexpr float RoomSize = 0.86f;
    static constexpr float Damping = 0.45f;
    struct Comb
    {
        std::vector<float> buffer;
        size_t pos = 0;
        float store = 0.0f;
    };
    struct AllPass
    {
        std::vector<float> buffer;
        size_t pos = 0;
    };
    Comb m_comb[2][8];
    AllPass m_pass[2][4];
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_music OUTPUT.mp3\n");
        return 2;
    }
    const size_t frames = size_t(frameAt(Bars * Bar));
    Rng rng(2024);
    Loop pads(frames), bass(frames), arp(frames), melody(frames);
    renderPads(pads, rng);
    renderBass(bass);
    renderArpeggio(arp);
    renderMelody(melody);
    const Loop echoes = pingPong(arp, 0.75 * Beat, 0.38f);

    // Everything meets in one room; the melody and the bells send the most.
    Reverb room;
    std::vector<float> mix(frames * 2);
    aroundTheLoop(frames, [&](size_t i, bool keep) {
        const float send = 0.35f * (pads.left[i] + pads.right[i]) + 0.10f * (bass.left[i] + bass.right[i])
                         + 0.55f * (arp.left[i] + arp.right[i] + echoes.left[i] + echoes.right[i])
                         + 0.65f * (melody.left[i] + melody.right[i]);
        float wetL = 0.0f, wetR = 0.0f;
        room.process(send, wetL, wetR);
        if (!keep)
            return;
        mix[2 * i] = pads.left[i] + bass.left[i] + arp.left[i] + 0.45f * echoes.left[i] + melody.left[i]
                   + 0.9f * wetL;
        mix[2 * i + 1] = pads.right[i] + bass.right[i] + arp.right[i] + 0.45f * echoes.right[i]
                       + melody.right[i] + 0.9f * wetR;
    });

    // Leave some headroom for the encoder, which can overshoot the peaks a little.
    float peak = 0.0f;
    for (float v : mix)
        peak = std::max(peak, std::fabs(v));
    const float gain = peak > 0.0f ? 0.70f / peak : 1.0f;
    for (float &v : mix)
        v *= gain;
    // The file begins and ends inside held chords: a few milliseconds of fade keep a player from clicking
    // there, and are too short to be heard when the track plays round again.
    const size_t fade = size_t(frameAt(0.015));
    for (size_t i = 0; i < fade; ++i) {
        const float g = float(0.5 - 0.5 * std::cos(Pi * double(i) / double(fade)));
        for (int c = 0; c < 2; ++c) {
            mix[2 * i + size_t(c)] *= g;
            mix[2 * (frames - 1 - i) + size_t(c)] *= g;
        }
    }

    SF_INFO info = {};
    info.samplerate = Rate;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE *file = sf_open(argv[1], SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "make_music: cannot create %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    int mode = SF_BITRATE_MODE_VARIABLE;
    sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof(mode));
    double level = 0.45;   // between best quality (0) and smallest file (1)
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof(level));
    const sf_count_t written = sf_writef_float(file, mix.data(), sf_count_t(frames));
    const int closed = sf_close(file);
    if (written != sf_count_t(frames) || closed != 0) {
        std::fprintf(stderr, "make_music: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
