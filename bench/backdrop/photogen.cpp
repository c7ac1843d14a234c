// Photo-like JPEG files for the benchmarks, written row by row so that even huge ones take little memory.
#include "photogen.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

bool writePhotoJpeg(const char *path, const PhotoOptions &o)
{
    std::FILE *file = std::fopen(path, "wb");
    if (!file)
        return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err); // good input only: an error here is a broken benchmark
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(o.width);
    cinfo.image_height = JDIMENSION(o.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    if (o.fullChroma)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    if (o.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);

    // Broad waves along each axis: a sky-to-meadow gradient with hills in it.
    std::vector<int> waveX(std::size_t(o.width)), waveY(std::size_t(o.height));
    for (int x = 0; x < o.width; ++x)
        waveX[std::size_t(x)] = int(50 * std::sin(x * 12.0 / o.width) + 20 * std::sin(x * 97.0 / o.width));
    for (int y = 0; y < o.height; ++y)
        waveY[std::size_t(y)] = int(60 * std::cos(y * 7.0 / o.height) + 15 * std::sin(y * 83.0 / o.height));

    std::vector<unsigned char> row(std::size_t(o.width) * 3);
    std::uint32_t seed = 12345;
    auto clamp = [](int v) { return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v); };
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < o.width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int((seed >> 24) % 25) - 12; // grain, like a sensor's
            const int base = waveX[std::size_t(x)] + waveY[std::size_t(y)];
            unsigned char *p = row.data() + std::size_t(x) * 3;
            p[0] = clamp(110 + base / 2 + noise);
            p[1] = clamp(140 + base + noise);
            p[2] = clamp(120 - base / 2 + y * 60 / o.height + noise);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}
