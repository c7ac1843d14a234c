// Photo-like JPEG files for the benchmarks, written row by row so that even huge ones take little memory.
#pragma once

struct PhotoOptions
{
    int width = 0;
    int height = 0;
    bool progressive = false;
    bool fullChroma = false; // 4:4:4 instead of 4:2:0
    int quality = 90;
};

// Gradients, waves and fine noise, so that the file is as large as a camera's at the same quality.
// Returns false when the file cannot be written.
bool writePhotoJpeg(const char *path, const PhotoOptions &options);
