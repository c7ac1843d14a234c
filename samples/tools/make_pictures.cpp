// Paints the sample backdrop pictures laid beside the program: a sunrise over the sea (baseline JPEG), a starry
// night over the hills (progressive JPEG) and desert dunes at noon (24-bit BMP).
#include "paintkit.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>

using namespace paint;

namespace {

// The sky branch stacks gradient, glow, clouds and sun in that order, so the disc hides the
// clouds. The sea branch does not draw the disc, which cuts it off at y = 330 although its radius
// would carry it to about 358.
Canvas sunriseSea()
{
    constexpr int W = 800, H = 600;
    constexpr float Horizon = 330.0f;
    const QPointF sun(520.0, 318.0);
    Canvas c(W, H);
    const std::vector<Stop> sky = {
        {0.00f, hex(0x2A1F5C)}, {0.35f, hex(0x6B3F86)}, {0.62f, hex(0xD46A7A)},
        {0.82f, hex(0xF79A5E)}, {1.00f, hex(0xFFD27A)},
    };
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float fy = float(y), fx = float(x);
            const float dx = (fx - float(sun.x())) / 230.0f;
            if (fy < Horizon) {
                const float dy = (fy - float(sun.y())) / 150.0f;
                Rgb col = ramp(sky, fy / Horizon);
                col = add(col, scale(hex(0xFFB060), 0.55f * std::exp(-(dx * dx + dy * dy))));
                // Long thin clouds, lit gold from beneath.
                const float n = fbm(fx / 380.0f, fy / 22.0f, 5, 11);
                // Noise chooses where clouds lie, and the other two factors confine them to a
                // belt: they fade in from y = 40 to 140 and out from 250 to 320, so at y = 90 they
                // have half strength.
                const float d = smoothstep(0.15f, 0.55f, n) * smoothstep(40.0f, 140.0f, fy) * (1.0f - smoothstep(250.0f, 320.0f, fy));
                const Rgb cloud = mix(hex(0x5A3A70), hex(0xFFB27A), clamp01(0.3f + 0.7f * std::exp(-dx * dx * 0.5f)));
                col = mix(col, cloud, d * 0.85f);
                // The sun, just risen, its lower rim still behind the sea.
                const float r = float(std::hypot(fx - sun.x(), fy - sun.y()));
                col = mix(col, hex(0xFFF4D0), smoothstep(40.0f, 37.0f, r));
                c.at(x, y) = col;
            } else {
                const float depth = (fy - Horizon) / (float(H) - Horizon);
                // Stands in for distance: 50 at the horizon and about 1 at the bottom row. The
                // 0.02 prevents a division by zero where depth is 0.
                const float z = 1.0f / (depth + 0.02f);
                Rgb col = mix(hex(0x4A4E86), hex(0x141F45), std::pow(depth, 0.6f));
                col = mix(col, hex(0xE08A7A), 0.35f * std::pow(1.0f - depth, 6.0f));
                // Ripples: long horizontal glints that widen towards the viewer.
                const float ripple = fbm((fx - float(sun.x())) * z / 900.0f, z * 0.9f, 4, 21);
                const float path = std::exp(-std::pow((fx - float(sun.x())) / (30.0f + 260.0f * depth), 2.0f));
                const float glint = smoothstep(-0.05f, 0.4f, ripple) * path;
                col = mix(col, hex(0xFFD69A), glint * (0.9f - 0.4f * depth));
                col = scale(col, 1.0f + 0.12f * ripple);
                c.at(x, y) = col;
            }
        }
    }
    return c;
}

// Sky, stars and moon go straight onto the canvas; hills and trees are drawn into a layer that is
// laid on last, so they hide the stars behind them.
Canvas starryNight()
{
    constexpr int W = 800, H = 600;
    Canvas c(W, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float fx = float(x), fy = float(y);
            Rgb col = mix(hex(0x050A1E), hex(0x1C2A5A), std::pow(fy / float(H), 1.5f));
            // The band of the galaxy, slanting across the sky, with dark lanes of dust.
            const float across = (fx * 0.55f + fy * 0.83f - 470.0f) / 120.0f;
            // The weights 0.55 and 0.83 form nearly a unit vector, so across measures the distance
            // from the slanting centre line in units of 120 pixels.
            const float band = std::exp(-across * across);
            const float glow = 0.5f + 0.5f * fbm(fx / 90.0f, fy / 90.0f, 5, 31);
            const float dust = smoothstep(0.1f, 0.5f, fbm(fx / 60.0f + 3.0f, fy / 60.0f, 4, 32));
            const Rgb milk = mix(hex(0x8C7CC0), hex(0xF0D8C8), glow);
            col = mix(col, milk, band * glow * 0.55f * (1.0f - 0.6f * dust));
            c.at(x, y) = col;
        }
    }
    // The stars and the pines share this generator, so a change in how many numbers the stars draw
    // also alters the trees.
    Rng rng(41);
    for (int i = 0; i < 1400; ++i) {
        const int x = rng.below(W), y = rng.below(H);
        // Cubing leaves most stars faint: a draw of 0.5 gives 0.125, and only draws above about
        // 0.79 pass the 0.5 test below and get rays.
        const float b = std::pow(rng.uniform(), 3.0f);
        const Rgb tint = mix(hex(0xBFD4FF), hex(0xFFE6C0), rng.uniform());
        c.blend(x, y, tint, 0.25f + 0.75f * b);
        if (b > 0.5f) {
            // b lies between 0.5 and 1, so rays are two or three pixels long; blend drops what
            // falls outside the picture.
            for (int k = 1; k <= int(b * 4.0f); ++k) {
                const float a = (0.8f * b) / float(k + 1);
                c.blend(x + k, y, tint, a);
                c.blend(x - k, y, tint, a);
                c.blend(x, y + k, tint, a);
                c.blend(x, y - k, tint, a);
            }
        }
    }
    // A crescent moon with a soft halo.
    const float mx = 640.0f, my = 110.0f;
    // Only a box round the moon is visited; at its edges the halo is already below 1 % opacity, so
    // no border shows.
    for (int y = 30; y < 200; ++y)
        for (int x = 560; x < 720; ++x) {
            const float r = std::hypot(float(x) - mx, float(y) - my);
            // Distance from a second disc centred 9 pixels right and 5 up. Within 19 pixels of
            // that centre the moon's alpha is 0, which bites out the crescent.
            const float shadow = std::hypot(float(x) - mx - 9.0f, float(y) - my + 5.0f);
            c.blend(x, y, hex(0xC8D0F0), 0.25f * std::exp(-r * r / 1800.0f));
            c.blend(x, y, hex(0xFFF6DC), smoothstep(23.0f, 21.5f, r) * smoothstep(19.0f, 21.0f, shadow));
        }
    // Hills and a stand of pines in silhouette.
    QImage layer = newLayer(W, H);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath hills;
    hills.moveTo(0, H);
    // The fixed second noise coordinate takes one slice through the noise as a height profile. W
    // is a multiple of 4, so the last point falls on the right edge.
    for (int x = 0; x <= W; x += 4)
        hills.lineTo(x, 500.0 - 40.0 * fbm(float(x) / 240.0f, 0.3f, 4, 51) - 20.0 * std::sin(x / 170.0));
    hills.lineTo(W, H);
    hills.closeSubpath();
    p.fillPath(hills, QColor(0x0A, 0x10, 0x22));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x05, 0x08, 0x14));
    float x = 20.0f;
    while (x < W) {
        const float base = 520.0f + rng.range(-6.0f, 10.0f);
        // Between x = 260 and 600 the trees are half as tall and, by the step at the end of the
        // loop, 2.5 times as far apart, which opens the view in the middle.
        const float h = rng.range(50.0f, 130.0f) * (x < 260 || x > 600 ? 1.0f : 0.5f);
        QPainterPath pine;
        pine.moveTo(x, base - h);
        // Down the right side each tier goes out to its tip, then back in. The second loop counts
        // down with the two points swapped, so the outline climbs the left side as a mirror image.
        for (int t = 1; t <= 6; ++t) {
            const float f = float(t) / 6.0f;
            pine.lineTo(x + h * 0.2f * f, base - h + h * f - 4.0f);
            pine.lineTo(x + h * 0.08f * f, base - h + h * f - 6.0f);
        }
        pine.lineTo(x - h * 0.08f, base);
        for (int t = 6; t >= 1; --t) {
            const float f = float(t) / 6.0f;
            pine.lineTo(x - h * 0.08f * f, base - h + h * f - 6.0f);
            pine.lineTo(x - h * 0.2f * f, base - h + h * f - 4.0f);
        }
        pine.closeSubpath();
        p.drawPath(pine);
        p.drawRect(QRectF(x - 2, base - 4, 4, H - base + 4));
        x += rng.range(12.0f, 40.0f) * (x < 260 || x > 600 ? 1.0f : 2.5f);
    }
    p.fillRect(QRectF(0, 520, W, H - 520), QColor(0x05, 0x08, 0x14));
    // Drawing must be finished before composite reads the layer.
    p.end();
    c.composite(layer);
    return c;
}

Canvas desertDunes()
{
    constexpr int W = 640, H = 480;
    Canvas c(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The gradient is complete at y = 260. The dunes cover the canvas from there down, as
            // the farthest crest lies between y = 225 and 244.5.
            const float t = float(y) / 260.0f;
            Rgb col = mix(hex(0x3C78C8), hex(0xF2E2C0), std::pow(clamp01(t), 1.8f));
            const float dx = (float(x) - 170.0f) / 90.0f, dy = (float(y) - 80.0f) / 90.0f;
            col = add(col, scale(hex(0xFFF0C0), 0.45f * std::exp(-(dx * dx + dy * dy))));
            col = mix(col, hex(0xFFFDF0), smoothstep(22.0f, 20.0f, std::hypot(float(x) - 170.0f, float(y) - 80.0f)));
            c.at(x, y) = col;
        }
    // Dune rows from far to near: each a crest line with a sunlit face on the left and a shadowed lee.
    struct Row { float base; float height; float period; Rgb lit; Rgb shade; float haze; uint32_t seed; };
    // Must stay ordered from far to near: each row fills down to the bottom edge and paints over
    // the rows before it.
    const Row rows[] = {
        {255.0f, 30.0f, 210.0f, hex(0xE8B27A), hex(0xC58862), 0.55f, 61},
        {300.0f, 45.0f, 260.0f, hex(0xEAA864), hex(0xB26E44), 0.35f, 62},
        {360.0f, 60.0f, 330.0f, hex(0xF0A458), hex(0x9C5634), 0.15f, 63},
        {430.0f, 70.0f, 420.0f, hex(0xF4A452), hex(0x8A4526), 0.0f, 64},
    };
    const Rgb haze = hex(0xF2DCC0);
    for (const Row &row : rows) {
        std::vector<float> crest(W);
        for (int x = 0; x < W; ++x) {
            const float u = float(x) / row.period + fbm(float(x) / 400.0f, 0.0f, 2, row.seed) * 0.6f;
            // A skewed wave: a long gentle windward slope, a short steep lee.
            const float phase = u - std::floor(u);
            // Both pieces reach 1 at phase 0.7, and the wave is 0 at either end, so the crest
            // stays unbroken where phase wraps.
            const float shape = phase < 0.7f ? smoothstep(0.0f, 0.7f, phase) : 1.0f - smoothstep(0.7f, 1.0f, phase);
            crest[size_t(x)] = row.base - row.height * (0.35f + 0.65f * shape);
        }
        for (int x = 0; x < W; ++x) {
            const float top = crest[size_t(x)];
            const float slope = (crest[size_t(std::min(x + 4, W - 1))] - crest[size_t(std::max(x - 4, 0))]) / 4.0f;
            const float crestLight = clamp01(0.5f + slope * 0.6f);
            for (int y = int(top); y < H; ++y) {
                // The share of the pixel below the crest line: top = 360.25 gives 0.75 at y = 360
                // and 1 from 361 on, which smooths the edge against what lies behind.
                const float a = clamp01(float(y) + 1.0f - top);
                const float ripples = 0.5f + 0.5f * std::sin(float(y) * 0.9f + float(x) * 0.15f + 4.0f * fbm(float(x) / 50.0f, float(y) / 20.0f, 2, row.seed + 9));
                // The crest's slope shades the face just below it; lower down the sand turns evenly lit.
                const float light = crestLight + (0.62f - crestLight) * smoothstep(0.0f, row.height * 0.9f, float(y) - top);
                Rgb col = mix(row.shade, row.lit, light);
                col = scale(col, 0.94f + 0.06f * ripples * (1.0f - row.haze));
                col = mix(col, haze, row.haze);
                c.blend(x, y, col, a);
            }
        }
    }
    return c;
}

bool saveJpeg(const Canvas &c, const std::string &path, bool progressive, uint32_t seed)
{
    std::string error;
    if (writeJpeg(c.toImage(seed), path, 88, progressive, &error))
        return true;
    std::fprintf(stderr, "make_pictures: %s\n", error.c_str());
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    bool ok = saveJpeg(sunriseSea(), folder + "SunriseSea.jpg", false, 71);
    // saveJpeg stands before && ok, so this picture is painted even if the first one failed.
    ok = saveJpeg(starryNight(), folder + "StarryNight.jpg", true, 72) && ok;
    // toImage returns 32-bit pixels; the conversion makes the BMP 24-bit.
    const QImage desert = desertDunes().toImage(73).convertToFormat(QImage::Format_RGB888);
    if (!desert.save(QString::fromStdString(folder + "Desert.bmp"), "BMP")) {
        std::fprintf(stderr, "make_pictures: cannot write %sDesert.bmp\n", folder.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
