// Paints the built-in backdrop (a misty meadow at twilight with a line of trees and a lone tree) and writes it
// as a 1024 x 768 progressive JPEG at full colour resolution.
#include "paintkit.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace paint;

namespace {

constexpr int W = 1024;
constexpr int H = 768;
constexpr float HorizonY = 470.0f;   // where the far edge of the meadow meets the tree line
constexpr float GlowX = 600.0f;      // the sun has just set behind the trees here

const Rgb Haze = hex(0xB9A9CF);

Rgb skyAt(float x, float y)
{
    static const std::vector<Stop> stops = {
        {0.00f, hex(0x0E1840)}, {0.22f, hex(0x1B2F6C)}, {0.46f, hex(0x3658A2)}, {0.66f, hex(0x6F8BC8)},
        {0.80f, hex(0xAFA5D4)}, {0.90f, hex(0xE6AFC6)}, {0.96f, hex(0xFFC2B6)}, {1.00f, hex(0xFFD7BC)},
    };
    Rgb c = ramp(stops, y / HorizonY);
    const float dx = (x - GlowX) / 420.0f;
    const float dy = (y - HorizonY) / 190.0f;
    const float glow = std::exp(-(dx * dx + dy * dy));
    return add(c, scale(hex(0xFFB090), 0.28f * glow));
}

void paintSky(Canvas &canvas)
{
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            canvas.at(x, y) = skyAt(float(x), float(std::min(y, int(HorizonY))));

    // The first stars, faint, only high up where the sky is already dark.
    Rng rng(7001);
    for (int i = 0; i < 170; ++i) {
        const int x = rng.below(W);
        const int y = int(std::pow(rng.uniform(), 1.6f) * 230.0f);
        const float bright = rng.range(0.12f, 0.55f) * (1.0f - float(y) / 240.0f);
        canvas.blend(x, y, hex(0xF4F0FF), bright);
        if (bright > 0.42f) {
            canvas.blend(x + 1, y, hex(0xF4F0FF), bright * 0.35f);
            canvas.blend(x - 1, y, hex(0xF4F0FF), bright * 0.35f);
            canvas.blend(x, y + 1, hex(0xF4F0FF), bright * 0.35f);
            canvas.blend(x, y - 1, hex(0xF4F0FF), bright * 0.35f);
        }
    }
}

// Cloud density at a point of the sky: stretched, warped noise, thickest in a band across the middle.
float cloudDensity(float x, float y)
{
    const float nx = x / 430.0f;
    const float ny = y / 92.0f;
    const float wx = 0.55f * fbm(nx * 0.8f, ny * 0.8f, 3, 311);
    const float wy = 0.30f * fbm(nx * 0.8f + 4.1f, ny * 0.8f - 2.3f, 3, 312);
    const float n = fbm(nx + wx, ny + wy, 6, 313, 0.52f);
    const float band = smoothstep(20.0f, 120.0f, y) * (1.0f - smoothstep(300.0f, 430.0f, y));
    const float upper = 0.35f * (1.0f - smoothstep(0.0f, 90.0f, y));
    const float threshold = 0.02f - 0.07f * std::sin(x / 240.0f + 1.3f);
    return smoothstep(threshold, threshold + 0.34f, n) * std::max(band, upper);
}

void paintClouds(Canvas &canvas)
{
    for (int y = 0; y < int(HorizonY); ++y) {
        const float height = float(y) / HorizonY;
        // Higher clouds are further from the light under the horizon: cooler and dimmer.
        const Rgb shade = mix(hex(0x34396F), hex(0x8C74A2), smoothstep(0.1f, 0.85f, height));
        const Rgb lit = mix(hex(0xE58DB8), hex(0xFFB39E), smoothstep(0.2f, 0.8f, height));
        for (int x = 0; x < W; ++x) {
            const float d = cloudDensity(float(x), float(y));
            if (d <= 0.002f)
                continue;
            // Lit from below: a point is bright when there is little cloud beneath it.
            const float below = 0.6f * cloudDensity(float(x) - 6.0f, float(y) + 10.0f)
                              + 0.4f * cloudDensity(float(x) - 12.0f, float(y) + 22.0f);
            float light = clamp01(1.0f - below * 1.15f);
            light = std::pow(light, 0.9f);
            // The glow is strongest above the place where the sun went down.
            const float nearGlow = std::exp(-std::pow((float(x) - GlowX) / 520.0f, 2.0f));
            Rgb c = mix(shade, lit, light * (0.55f + 0.45f * nearGlow));
            // Thin edges let the sky through and catch more light.
            c = mix(c, add(lit, scale(hex(0xFFFFFF), 0.1f)), (1.0f - d) * 0.35f * light);
            canvas.blend(x, y, c, d * 0.93f);
        }
    }
}

float hillLine(float x, float base, float amplitude, float period, uint32_t seed)
{
    return base - amplitude * (0.6f + 0.7f * fbm(x / period, 0.5f, 4, seed));
}

void paintHills(Canvas &canvas)
{
    for (int x = 0; x < W; ++x) {
        const float far = hillLine(float(x), HorizonY - 18.0f, 34.0f, 300.0f, 401);
        const float near = hillLine(float(x), HorizonY - 2.0f, 18.0f, 170.0f, 402);
        for (int y = int(far); y < H; ++y) {
            const float a = clamp01(float(y) + 1.0f - far);
            const float depth = clamp01((float(y) - far) / 60.0f);
            const Rgb c = mix(mix(skyAt(float(x), HorizonY), hex(0x8C87B6), 0.55f), hex(0x7E7CA8), depth);
            canvas.blend(x, y, c, a * 0.85f);
        }
        for (int y = int(near); y < H; ++y) {
            const float a = clamp01(float(y) + 1.0f - near);
            canvas.blend(x, y, mix(hex(0x5F6D92), Haze, 0.35f), a * 0.9f);
        }
    }
}

void paintMeadow(Canvas &canvas)
{
    static const std::vector<Stop> stops = {
        {0.00f, hex(0x84998F)}, {0.10f, hex(0x62815D)}, {0.35f, hex(0x436D38)},
        {0.70f, hex(0x244820)}, {1.00f, hex(0x112810)},
    };
    const float cx = W * 0.5f;
    for (int y = int(HorizonY); y < H; ++y) {
        const float d = (float(y) - HorizonY) / (float(H) - HorizonY);
        const float z = 1.0f / (d + 0.035f);   // distance into the scene
        const Rgb base = ramp(stops, d);
        for (int x = 0; x < W; ++x) {
            const float px = (float(x) - cx) * z;
            // Broad swells of the ground, then the texture of the grass, finer the nearer it is.
            const float swell = fbm(px / 2600.0f, z / 9.0f, 4, 501);
            const float grass = fbm(px / 55.0f, z * 1.8f, 4, 502);
            const float streak = fbm(px / 14.0f, z * 0.9f, 2, 503);
            // Fine texture fades out towards the horizon, where it would only shimmer.
            const float fine = smoothstep(0.03f, 0.35f, d);
            float k = 1.0f + 0.20f * swell + fine * ((0.06f + 0.14f * d) * grass + 0.10f * d * streak);
            Rgb c = scale(base, k);
            // The sky's pink light lies on the far grass.
            c = mix(c, hex(0xD7A9BE), 0.28f * std::pow(1.0f - d, 4.0f));
            canvas.at(x, y) = c;
        }
    }
}

// Draws a broad-leaved tree's crown as a cluster of soft, lumpy blobs.
void crownBlobs(QPainter &p, Rng &rng, QPointF centre, float radius, int count, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (int i = 0; i < count; ++i) {
        const float a = rng.range(0.0f, 6.2832f);
        const float r = radius * std::sqrt(rng.uniform()) * 0.75f;
        const float br = radius * rng.range(0.30f, 0.55f);
        p.drawEllipse(QPointF(centre.x() + std::cos(a) * r * 1.15f, centre.y() + std::sin(a) * r * 0.8f), br, br * 0.9f);
    }
}

void paintTreeLine(Canvas &canvas)
{
    QImage layer = newLayer(W, H);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    Rng rng(601);
    const Rgb dark = mix(hex(0x1A2A35), Haze, 0.32f);
    float x = -30.0f;
    while (x < W + 30) {
        // Thick groves and thin stretches along the field's edge.
        const float grove = clamp01(0.5f + 0.8f * fbm(x / 190.0f, 3.3f, 3, 602));
        const float h = (12.0f + 62.0f * grove * grove) * rng.range(0.7f, 1.15f);
        const float base = HorizonY + 5.0f + 3.0f * fbm(x / 60.0f, 1.0f, 2, 603);
        const float shade = rng.range(-0.04f, 0.04f) - 0.06f * grove;
        const QColor c = QColor::fromRgbF(dark.r + shade, dark.g + shade, dark.b + shade);
        p.setPen(QPen(c, std::max(1.2f, h * 0.05f)));
        p.drawLine(QPointF(x, base), QPointF(x, base - h * 0.35f));
        if (rng.uniform() < 0.16f && h > 24.0f) {
            // A poplar: tall and narrow.
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            for (int i = 0; i < 9; ++i) {
                const float t = float(i) / 8.0f;
                const float r = h * 0.16f * (1.0f - 0.55f * t) * rng.range(0.8f, 1.1f);
                p.drawEllipse(QPointF(x + rng.range(-1.5f, 1.5f), base - h * (0.3f + 1.05f * t)), r, r * 1.5f);
            }
        } else {
            crownBlobs(p, rng, QPointF(x, base - h * 0.58f), h * 0.5f, 12, c);
        }
        x += rng.range(4.0f, 10.0f) + h * 0.22f * rng.uniform() + (grove < 0.25f ? rng.range(0.0f, 30.0f) : 0.0f);
    }
    p.end();
    canvas.composite(layer);
}

void paintMist(Canvas &canvas, float centre, float above, float below, float strength, uint32_t seed, Rgb colour)
{
    for (int y = std::max(0, int(centre - above)); y < std::min(H, int(centre + below)); ++y) {
        const float fy = float(y);
        const float band = fy < centre ? smoothstep(centre - above, centre, fy)
                                       : 1.0f - smoothstep(centre, centre + below, fy);
        for (int x = 0; x < W; ++x) {
            const float wisps = 0.5f + 0.5f * fbm(float(x) / 260.0f, fy / 26.0f, 5, seed);
            const float a = strength * band * smoothstep(0.15f, 0.85f, wisps);
            canvas.blend(x, y, colour, a);
        }
    }
}

struct Twig
{
    QPointF from;
    QPointF to;
};

void branch(QPainter &p, Rng &rng, QPointF from, float angle, float length, float width, int depth,
            std::vector<Twig> &twigs)
{
    const QPointF to(from.x() + std::sin(angle) * length, from.y() - std::cos(angle) * length);
    QPen pen(p.pen());
    pen.setWidthF(width);
    p.setPen(pen);
    // A slight bend makes a limb look grown rather than ruled.
    QPainterPath limb;
    limb.moveTo(from);
    const QPointF mid((from.x() + to.x()) / 2 + rng.range(-0.08f, 0.08f) * length,
                      (from.y() + to.y()) / 2 + rng.range(-0.05f, 0.05f) * length);
    limb.quadTo(mid, to);
    p.drawPath(limb);
    if (depth <= 3)
        twigs.push_back({from, to});
    if (depth == 0)
        return;
    const int children = depth >= 4 ? 2 + rng.below(2) : 2;
    for (int i = 0; i < children; ++i) {
        const float spread = children == 2 ? (i == 0 ? -1.0f : 1.0f) : float(i) - 1.0f;
        // Limbs lean out and then turn up again, like an old field oak.
        const float a = angle * 0.8f + spread * rng.range(0.30f, 0.55f) + rng.range(-0.12f, 0.12f);
        branch(p, rng, to, a, length * rng.range(0.70f, 0.82f), width * 0.66f, depth - 1, twigs);
    }
}

void paintLoneTree(Canvas &canvas)
{
    const QPointF root(748.0f, 590.0f);
    QImage mask = newLayer(W, H);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        Rng rng(701);
        std::vector<Twig> twigs;
        // The trunk flares at the foot.
        QPainterPath foot;
        foot.moveTo(root.x() - 15, root.y() + 2);
        foot.quadTo(root.x() - 6, root.y() - 10, root.x() - 5, root.y() - 50);
        foot.lineTo(root.x() + 5, root.y() - 50);
        foot.quadTo(root.x() + 6, root.y() - 10, root.x() + 17, root.y() + 2);
        foot.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(foot);
        const QPointF fork(root.x() + 3.0f, root.y() - 92.0f);
        p.setPen(QPen(Qt::white, 10.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(root.x(), root.y() - 40), fork);
        const float limbs[] = {-0.75f, -0.3f, 0.08f, 0.45f, 0.85f};
        for (float a : limbs)
            branch(p, rng, fork, a + rng.range(-0.08f, 0.08f), rng.range(44.0f, 54.0f), 7.5f, 5, twigs);
        // Leaves gather around the twigs in small lumps, leaving holes where the sky shows through.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (const Twig &t : twigs) {
            const QPointF c((t.from.x() + 2 * t.to.x()) / 3, (t.from.y() + 2 * t.to.y()) / 3);
            const int lumps = 16 + rng.below(10);
            // Twigs near the trunk carry fewer, larger lumps that fill the dome from inside.
            const float len = float(std::hypot(t.to.x() - t.from.x(), t.to.y() - t.from.y()));
            const float spread = std::max(18.0f, len * 0.6f);
            for (int i = 0; i < lumps; ++i) {
                const float a = rng.range(0.0f, 6.2832f);
                const float r = spread * std::sqrt(rng.uniform());
                const float br = rng.range(1.8f, 6.5f) * std::max(1.0f, len / 24.0f);
                p.drawEllipse(QPointF(c.x() + std::cos(a) * r * 1.2f, c.y() + std::sin(a) * r * 0.85f), br, br);
            }
        }
    }

    // Colour the mask: a dark crown, leafy texture inside, a pink rim on the side facing the glow.
    const Rgb leaves = hex(0x16241D);
    const Rgb rim = hex(0xD99CA6);
    auto alphaAt = [&mask](int x, int y) {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return 0.0f;
        return float(qAlpha(mask.pixel(x, y))) / 255.0f;
    };
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float a = alphaAt(x, y);
            if (a <= 0.0f)
                continue;
            const float leafy = fbm(float(x) / 6.0f, float(y) / 6.0f, 3, 702);
            Rgb c = scale(leaves, 1.0f + 0.3f * leafy);
            // How open the edge is towards the light (up and to the left).
            const float open = 1.0f - 0.5f * (alphaAt(x - 2, y - 1) + alphaAt(x - 4, y - 2));
            const float height = clamp01((600.0f - float(y)) / 320.0f);
            c = mix(c, rim, clamp01(open) * 0.45f * height);
            canvas.blend(x, y, c, a);
        }
    }
    // Its shadow lies softly on the grass, away from the glow.
    for (int y = 584; y < 604; ++y)
        for (int x = 700; x < 880; ++x) {
            const float dx = (float(x) - 790.0f) / 90.0f;
            const float dy = (float(y) - 593.0f) / 8.0f;
            const float s = std::exp(-(dx * dx + dy * dy) * 1.5f);
            canvas.blend(x, y, hex(0x1E3A1E), 0.45f * s * (1.0f - alphaAt(x, y)));
        }
}

void paintForegroundGrass(Canvas &canvas)
{
    QImage layer = newLayer(W, H);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    Rng rng(801);
    for (int i = 0; i < 5200; ++i) {
        const float nearness = std::pow(rng.uniform(), 0.7f);   // more blades close to the viewer
        const float y = 560.0f + nearness * 215.0f;
        const float x = rng.range(-10.0f, float(W) + 10.0f);
        const float size = 0.25f + 0.75f * nearness;
        const float length = size * rng.range(10.0f, 38.0f);
        const float lean = rng.range(-0.45f, 0.45f) + 0.18f;   // a breath of wind from the left
        const QPointF base(x, y);
        const QPointF tip(x + std::sin(lean) * length, y - std::cos(lean) * length);
        const QPointF bend(x + std::sin(lean) * length * 0.3f, y - length * 0.6f);
        const float light = rng.uniform();
        const Rgb c = mix(mix(hex(0x17331A), hex(0x5A8149), light * (1.0f - 0.6f * nearness)),
                          hex(0xC99AA8), light > 0.93f ? 0.25f : 0.0f);
        QPainterPath blade;
        blade.moveTo(base);
        blade.quadTo(bend, tip);
        p.setPen(QPen(QColor::fromRgbF(c.r, c.g, c.b, 0.85f), 0.6f + 1.4f * size, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(blade);
    }
    // A scatter of small pale flowers in the middle distance.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 140; ++i) {
        const float d = std::pow(rng.uniform(), 1.4f);
        const float y = 500.0f + d * 250.0f;
        const float x = rng.range(0.0f, float(W));
        const float r = 0.5f + 1.6f * d;
        const bool pink = rng.uniform() < 0.35f;
        p.setBrush(pink ? QColor(236, 186, 210, 120) : QColor(232, 230, 222, 100));
        p.drawEllipse(QPointF(x, y), r, r * 0.8f);
    }
    p.end();
    canvas.composite(layer);
}

void paintVignette(Canvas &canvas)
{
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float dx = (float(x) - W * 0.5f) / (W * 0.5f);
            const float dy = (float(y) - H * 0.45f) / (H * 0.55f);
            const float r2 = dx * dx + dy * dy;
            canvas.at(x, y) = scale(canvas.at(x, y), 1.0f - 0.22f * r2 * r2 * 0.6f - 0.08f * r2);
        }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_backdrop OUTPUT.jpg\n");
        return 2;
    }
    Canvas canvas(W, H);
    paintSky(canvas);
    paintClouds(canvas);
    paintHills(canvas);
    paintMist(canvas, HorizonY - 8.0f, 40.0f, 10.0f, 0.45f, 901, Haze);
    paintMeadow(canvas);
    paintTreeLine(canvas);
    paintMist(canvas, HorizonY + 4.0f, 26.0f, 46.0f, 0.72f, 902, mix(Haze, hex(0xE9C9D2), 0.4f));
    paintMist(canvas, 530.0f, 40.0f, 40.0f, 0.30f, 903, mix(Haze, hex(0xDCD0E0), 0.5f));
    paintLoneTree(canvas);
    paintMist(canvas, 600.0f, 34.0f, 40.0f, 0.26f, 904, hex(0xC9C0D8));
    paintForegroundGrass(canvas);
    paintVignette(canvas);

    std::string error;
    if (!writeJpeg(canvas.toImage(1001), argv[1], 90, true, &error)) {
        std::fprintf(stderr, "make_backdrop: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
