// Small painting kit shared by the build-time picture generators: colours, a seeded random source, noise,
// a float canvas that layers are blended into, and a JPEG writer.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace paint {

struct Rgb
{
    float r = 0, g = 0, b = 0;
};

// 0xRRGGBB as written in a colour picker.
constexpr Rgb hex(uint32_t v)
{
    return {float((v >> 16) & 0xFF) / 255.0f, float((v >> 8) & 0xFF) / 255.0f, float(v & 0xFF) / 255.0f};
}

Rgb mix(Rgb a, Rgb b, float t);
Rgb scale(Rgb a, float k);
Rgb add(Rgb a, Rgb b);
float clamp01(float v);
float smoothstep(float edge0, float edge1, float x);

// A colour ramp: stops sorted by position, colours blended smoothly between neighbours.
struct Stop
{
    float at;
    Rgb colour;
};
Rgb ramp(const std::vector<Stop> &stops, float t);

// A fixed-seed random source, so every build paints the very same pictures on every machine
// (the standard library's distributions are free to differ between implementations).
class Rng
{
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t next();
    float uniform();                   // [0, 1)
    float range(float lo, float hi);   // [lo, hi)
    int below(int n);                  // [0, n)

private:
    uint64_t m_state;
};

// Smooth gradient noise, roughly in [-1, 1].
float noise(float x, float y, uint32_t seed);
// Fractal sum of noise octaves, each rotated so the grid never shows; roughly in [-1, 1].
float fbm(float x, float y, int octaves, uint32_t seed, float gain = 0.5f);
// Ridged variant: sharp crests where the noise crosses zero, in [0, 1].
float ridged(float x, float y, int octaves, uint32_t seed);

// A picture in linear float colour that layers are blended into; converted to 8 bits once, with a little
// noise so the long sky gradients do not break into bands.
class Canvas
{
public:
    Canvas(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    Rgb &at(int x, int y) { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }
    Rgb at(int x, int y) const { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }
    void blend(int x, int y, Rgb colour, float alpha);
    // Lays a premultiplied ARGB layer (drawn with QPainter) over the canvas.
    void composite(const QImage &layer, float opacity = 1.0f);
    QImage toImage(uint32_t ditherSeed) const;

private:
    int m_width;
    int m_height;
    std::vector<Rgb> m_pixels;
};

// A transparent layer of the canvas's size for QPainter drawing.
QImage newLayer(int width, int height);

// Writes an RGB JPEG at full colour resolution (every component sampled 1 x 1). Returns false and sets
// *error when the file cannot be written.
bool writeJpeg(const QImage &image, const std::string &path, int quality, bool progressive, std::string *error);

} // namespace paint
