// Times a program's start from outside: starts it, then reads the X screen until its window shows the backdrop and the phrase.
//
//   startup_probe --sky X,Y --meadow X,Y --ink X,Y,W,H [--min-ink N] [--timeout S] [--save X,Y,W,H file.ppm]
//                 -- program [args...]
//   startup_probe --shot X,Y,W,H file.ppm        (saves a piece of the screen, for choosing the points)
//   startup_probe --ink-count X,Y,W,H            (prints the ink found there now)
//
// Screen coordinates throughout. The backdrop is seen when the sky point is blue and the meadow point green;
// the phrase when at least N pixels of the ink rectangle are near black or near white (the phrase's two blink
// colours; the backdrop has neither there). Prints "<ms to the window's map> <ms to the first such view>",
// both from just before the program was started, then ends the program (SIGTERM) and waits for it.
// Exit status 0 when seen, 1 when not seen in time or the program died, 2 on wrong arguments or no X server.
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
};

xcb_connection_t *g_conn = nullptr;
xcb_window_t g_root = 0;

double nowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool parseInts(const char *text, int *out, int count)
{
    for (int i = 0; i < count; ++i) {
        char *end = nullptr;
        out[i] = int(std::strtol(text, &end, 10));
        if (end == text || (i + 1 < count ? *end != ',' : *end != '\0'))
            return false;
        text = end + 1;
    }
    return true;
}

// The pixels of a screen rectangle as 0xRRGGBB, or an empty reply when the server refuses.
struct Grab
{
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply {nullptr, &std::free};
    int w = 0;
    unsigned pixel(int x, int y) const
    {
        const auto *data = reinterpret_cast<const uint32_t *>(xcb_get_image_data(reply.get()));
        return data[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF;
    }
};

Grab grab(const Rect &r)
{
    Grab g;
    g.w = r.w;
    auto cookie = xcb_get_image(g_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, g_root, int16_t(r.x), int16_t(r.y),
                                uint16_t(r.w), uint16_t(r.h), ~0u);
    g.reply.reset(xcb_get_image_reply(g_conn, cookie, nullptr));
    if (g.reply && xcb_get_image_data_length(g.reply.get()) < r.w * r.h * 4)
        g.reply.reset();
    return g;
}

int red(unsigned c) { return int(c >> 16) & 0xFF; }
int green(unsigned c) { return int(c >> 8) & 0xFF; }
int blue(unsigned c) { return int(c) & 0xFF; }
int luminance(unsigned c) { return (red(c) * 299 + green(c) * 587 + blue(c) * 114) / 1000; }

bool isSky(unsigned c) { return blue(c) > red(c) && blue(c) > 60; }
bool isMeadow(unsigned c) { return green(c) > blue(c) && green(c) > red(c); }

int inkCount(const Rect &r)
{
    const Grab g = grab(r);
    if (!g.reply)
        return -1;
    int ink = 0;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            const int l = luminance(g.pixel(x, y));
            if (l < 40 || l > 235)
                ++ink;
        }
    return ink;
}

bool showsBackdrop(const Rect &sky, const Rect &meadow)
{
    const Grab s = grab(sky);
    const Grab m = grab(meadow);
    return s.reply && m.reply && isSky(s.pixel(0, 0)) && isMeadow(m.pixel(0, 0));
}

bool savePpm(const Rect &r, const char *path)
{
    const Grab g = grab(r);
    if (!g.reply)
        return false;
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", r.w, r.h);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            const unsigned c = g.pixel(x, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>(red(c)), static_cast<unsigned char>(green(c)),
                                          static_cast<unsigned char>(blue(c))};
            std::fwrite(rgb, 1, 3, f);
        }
    return std::fclose(f) == 0;
}

// True when the first top-level window was mapped since the last call; the root's substructure events say so.
bool windowMapped()
{
    bool mapped = false;
    while (xcb_generic_event_t *e = xcb_poll_for_event(g_conn)) {
        if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY
            && !reinterpret_cast<xcb_map_notify_event_t *>(e)->override_redirect)
            mapped = true;
        std::free(e);
    }
    return mapped;
}

void pause(double ms)
{
    const timespec ts {0, long(ms * 1e6)};
    nanosleep(&ts, nullptr);
}

int usage()
{
    std::fprintf(stderr, "usage: startup_probe --sky X,Y --meadow X,Y --ink X,Y,W,H [--min-ink N] [--timeout S] -- "
                         "program [args...]\n       startup_probe --shot X,Y,W,H file.ppm\n"
                         "       startup_probe --ink-count X,Y,W,H\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    g_conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(g_conn)) {
        std::fprintf(stderr, "startup_probe: no X server\n");
        return 2;
    }
    const xcb_setup_t *setup = xcb_get_setup(g_conn);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    g_root = screen->root;
    // The pixel reading above assumes the usual 24-bit colour in 32-bit little-endian pixels.
    if (screen->root_depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        std::fprintf(stderr, "startup_probe: the screen must have 24-bit colour\n");
        return 2;
    }

    Rect sky {0, 0, 1, 1}, meadow {0, 0, 1, 1}, ink;
    int minInk = 40;
    Rect saveRect;
    const char *savePath = nullptr;
    double timeoutMs = 60000;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        int v[4];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            return usage();
        const char *next = argv[++i];
        if (a == "--sky" && parseInts(next, v, 2))
            sky = {v[0], v[1], 1, 1};
        else if (a == "--meadow" && parseInts(next, v, 2))
            meadow = {v[0], v[1], 1, 1};
        else if ((a == "--ink" || a == "--ink-count" || a == "--shot") && parseInts(next, v, 4) && v[2] > 0 && v[3] > 0) {
            ink = {v[0], v[1], v[2], v[3]};
            if (a == "--ink-count") {
                std::printf("%d\n", inkCount(ink));
                return 0;
            }
            if (a == "--shot")
                return i + 1 < argc && savePpm(ink, argv[i + 1]) ? 0 : 2;
        } else if (a == "--save" && parseInts(next, v, 4) && v[2] > 0 && v[3] > 0 && i + 1 < argc) {
            saveRect = {v[0], v[1], v[2], v[3]};
            savePath = argv[++i];
        } else if (a == "--min-ink")
            minInk = std::atoi(next);
        else if (a == "--timeout")
            timeoutMs = std::atof(next) * 1000;
        else
            return usage();
    }
    if (i >= argc || ink.w == 0)
        return usage();

    // Nothing of an earlier run may still be on the screen: its window would be taken for this one's.
    const double cleanBy = nowMs() + 5000;
    while (showsBackdrop(sky, meadow)) {
        if (nowMs() > cleanBy) {
            std::fprintf(stderr, "startup_probe: a backdrop is already on the screen\n");
            return 1;
        }
        pause(20);
    }
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(g_conn, g_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(g_conn);

    const double start = nowMs();
    const pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        execvp(argv[i], argv + i);
        std::perror("startup_probe: exec");
        _exit(127);
    }

    double mappedAt = -1;
    double seenAt = -1;
    while (nowMs() - start < timeoutMs) {
        if (windowMapped() && mappedAt < 0)
            mappedAt = nowMs() - start;
        if (mappedAt >= 0 && showsBackdrop(sky, meadow) && inkCount(ink) >= minInk) {
            seenAt = nowMs() - start;
            if (savePath) // what was seen, for checking the points chosen
                savePpm(saveRect, savePath);
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "startup_probe: the program ended before it was seen\n");
            return 1;
        }
        pause(1); // a millisecond between looks: fine enough, and leaves the machine to the program
    }

    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    // The window is gone only when the server has taken it down: wait for that, so the next run starts clean.
    const double goneBy = nowMs() + 5000;
    while (showsBackdrop(sky, meadow) && nowMs() < goneBy)
        pause(5);
    if (seenAt < 0) {
        std::fprintf(stderr, "startup_probe: no backdrop with a phrase within %.0f s\n", timeoutMs / 1000);
        return 1;
    }
    std::printf("%.1f %.1f\n", mappedAt, seenAt);
    return 0;
}
