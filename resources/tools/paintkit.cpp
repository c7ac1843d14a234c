// Colours, random source, noise, float canvas and JPEG writer for the build-time picture generators.
#include "paintkit.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace paint {

// t is not clamped, so a value outside 0 to 1 runs past the end colours.
Rgb mix(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb a, float k)
{
    return {a.r * k, a.g * k, a.b * k};
}

Rgb add(Rgb a, Rgb b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}

float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// The edges may come in falling order, which turns the step round: with edges 40 and 37, x = 40
// gives 0 and x = 37 gives 1. Equal edges would divide by zero.
float smoothstep(float edge0, float edge1, float x)
{
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// Needs at least one stop.
Rgb ramp(const std::vector<Stop> &stops, float t)
{
    if (t <= stops.front().at)
        return stops.front().colour;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].at) {
            // t is already known to lie above the previous stop, so the divisor is positive even
            // when two stops share a position.
            const float u = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            return mix(stops[i - 1].colour, stops[i].colour, u * u * (3.0f - 2.0f * u));
        }
    }
    return stops.back().colour;
}

uint64_t Rng::next()
{
    // splitmix64: tiny, fast and the same on every platform.
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

float Rng::uniform()
{
    // A float holds 24 significant bits, so keeping the top 24 makes the division exact; the
    // largest result is just under 1 and never rounds up to it.
    return float(next() >> 40) / float(1u << 24);
}

float Rng::range(float lo, float hi)
{
    return lo + (hi - lo) * uniform();
}

int Rng::below(int n)
{
    // n must be at least 1, since zero would be a division by zero.
    return int(next() % uint64_t(n));
}

namespace {

uint32_t hash(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    // The multiplication only carries upwards, so this shift brings high bits down into the low
    // four, the ones gradientDot picks its direction from.
    h ^= h >> 15;
    return h;
}

float gradientDot(uint32_t h, float dx, float dy)
{
    // Sixteen evenly spread directions: no favoured axis in clouds or grass.
    static const float table[16][2] = {
        {1.000f, 0.000f},  {0.924f, 0.383f},  {0.707f, 0.707f},  {0.383f, 0.924f},
        {0.000f, 1.000f},  {-0.383f, 0.924f}, {-0.707f, 0.707f}, {-0.924f, 0.383f},
        {-1.000f, 0.000f}, {-0.924f, -0.383f}, {-0.707f, -0.707f}, {-0.383f, -0.924f},
        {0.000f, -1.000f}, {0.383f, -0.924f},  {0.707f, -0.707f},  {0.924f, -0.383f},
    };
    const float *g = table[h & 15u];
    return g[0] * dx + g[1] * dy;
}

// Rises from 0 to 1 with zero first and second derivatives at both ends, so neighbouring noise
// cells join without a visible crease.
float fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

} // namespace

float noise(float x, float y, uint32_t seed)
{
    // Floor, not a plain cast, keeps negative coordinates in the right cell: x = -0.25 belongs to
    // cell -1 with dx = 0.75, where a cast would give cell 0.
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int32_t ix = int32_t(fx);
    const int32_t iy = int32_t(fy);
    const float dx = x - fx;
    const float dy = y - fy;
    const float n00 = gradientDot(hash(ix, iy, seed), dx, dy);
    const float n10 = gradientDot(hash(ix + 1, iy, seed), dx - 1.0f, dy);
    const float n01 = gradientDot(hash(ix, iy + 1, seed), dx, dy - 1.0f);
    const float n11 = gradientDot(hash(ix + 1, iy + 1, seed), dx - 1.0f, dy - 1.0f);
    const float u = fade(dx);
    const float v = fade(dy);
    const float a = n00 + (n10 - n00) * u;
    const float b = n01 + (n11 - n01) * u;
    // Unit gradients give at most about 0.707 here, at the middle of a cell, so 1.4 stretches the
    // range to nearly 1.
    return 1.4f * (a + (b - a) * v);
}

float fbm(float x, float y, int octaves, uint32_t seed, float gain)
{
    float sum = 0.0f;
    float amplitude = 1.0f;
    float norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * noise(x, y, seed + uint32_t(i) * 101u);
        norm += amplitude;
        amplitude *= gain;
        // Rotate by about 37 degrees and double the frequency.
        const float nx = 1.6f * x - 1.2f * y;
        const float ny = 1.2f * x + 1.6f * y;
        // Without the shift the origin would map to itself and every octave would add 0 there.
        x = nx + 17.3f;
        y = ny - 9.1f;
    }
    // Dividing by the summed amplitudes keeps the range independent of the octave count: four
    // octaves at gain 0.5 sum to 1.875. At least one octave is needed, or this is 0 / 0.
    return sum / norm;
}

float ridged(float x, float y, int octaves, uint32_t seed)
{
    float sum = 0.0f;
    float amplitude = 1.0f;
    float norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        // Folding turns a zero crossing into a crest of 1, and squaring narrows it: noise of 0.5
        // contributes only 0.25.
        const float n = 1.0f - std::fabs(noise(x, y, seed + uint32_t(i) * 131u));
        sum += amplitude * n * n;
        norm += amplitude;
        amplitude *= 0.5f;
        const float nx = 1.6f * x - 1.2f * y;
        const float ny = 1.2f * x + 1.6f * y;
        x = nx + 5.7f;
        y = ny + 3.3f;
    }
    return sum / norm;
}

Canvas::Canvas(int width, int height)
    : m_width(width), m_height(height), m_pixels(size_t(width) * size_t(height))
{
}

void Canvas::blend(int x, int y, Rgb colour, float alpha)
{
    // at() checks no bounds, so this test is what lets callers paint past the edges.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || alpha <= 0.0f)
        return;
    Rgb &p = at(x, y);
    p = mix(p, colour, std::min(alpha, 1.0f));
}

void Canvas::composite(const QImage &layer, float opacity)
{
    const QImage src = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int h = std::min(m_height, src.height());
    const int w = std::min(m_width, src.width());
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb s = line[x];
            const float a = float(qAlpha(s)) / 255.0f * opacity;
            if (a <= 0.0f)
                continue;
            Rgb &p = at(x, y);
            // The layer's colours already carry their own alpha, so they are scaled by opacity
            // alone. White at alpha 128 over 0.2 gives 0.2 * 0.498 + 0.502, about 0.60.
            p.r = p.r * (1.0f - a) + float(qRed(s)) / 255.0f * opacity;
            p.g = p.g * (1.0f - a) + float(qGreen(s)) / 255.0f * opacity;
            p.b = p.b * (1.0f - a) + float(qBlue(s)) / 255.0f * opacity;
        }
    }
}

QImage Canvas::toImage(uint32_t ditherSeed) const
{
    QImage out(m_width, m_height, QImage::Format_RGB32);
    Rng rng(ditherSeed);
    for (int y = 0; y < m_height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < m_width; ++x) {
            const Rgb p = at(x, y);
            // Triangular dither of about one step of 8-bit colour.
            const float d = (rng.uniform() + rng.uniform() - 1.0f);
            // One d serves all three channels, so the dither shifts brightness rather than hue. A
            // scaled value of 127.5 lands on 127 or 128 about equally often.
            auto q = [d](float v) { return std::clamp(int(std::lround(v * 255.0f + d)), 0, 255); };
            line[x] = qRgb(q(p.r), q(p.g), q(p.b));
        }
    }
    return out;
}

QImage newLayer(int width, int height)
{
    QImage layer(width, height, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    return layer;
}

namespace {

// base has to stay the first member: libjpeg hands back a pointer to it, and jpegErrorExit casts
// that to the whole struct.
struct JpegErrorManager
{
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

// Only trivially destructible locals live here, so the jump out of libjpeg skips no destructor.
bool compressRgb(const unsigned char *rgb, int width, int height, FILE *file, int quality, bool progressive,
                 char *message)
{
    jpeg_compress_struct cinfo;
    JpegErrorManager jerr;
    cinfo.err = jpeg_std_error(&jerr.base);
    jerr.base.error_exit = jpegErrorExit;
    jerr.message[0] = '\0';
    if (setjmp(jerr.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", jerr.message);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Quality and sampling come after jpeg_set_defaults, which would overwrite them.
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Full colour resolution: the default would halve the chroma both ways.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.optimize_coding = TRUE;
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t(cinfo.next_scanline) * size_t(width) * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

bool writeJpeg(const QImage &image, const std::string &path, int quality, bool progressive, std::string *error)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // QImage pads its lines to a multiple of four bytes, while compressRgb steps by exactly width
    // * 3. A picture 3 pixels wide has 12-byte lines that are packed to 9.
    std::vector<unsigned char> packed(size_t(rgb.width()) * size_t(rgb.height()) * 3);
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(rgb.constScanLine(y), size_t(rgb.width()) * 3, packed.data() + size_t(y) * size_t(rgb.width()) * 3);

    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot create " + path;
        return false;
    }
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = compressRgb(packed.data(), rgb.width(), rgb.height(), file, quality, progressive, message);
    // fclose flushes the last buffered bytes, so a full disk may show up only here.
    const bool closed = std::fclose(file) == 0;
    if (!ok || !closed) {
        *error = "cannot write " + path + (ok ? std::string(": disk full or removed") : ": " + std::string(message));
        // A truncated picture must not stay behind to be taken for a good one.
        std::remove(path.c_str());
        return false;
    }
    return true;
}

} // namespace paint
