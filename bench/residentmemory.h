// The process's resident memory, for the soak runs that watch it grow, and its peak, for the benchmarks that
// measure what one load costs.
#pragma once

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

// Resident memory in KiB, from /proc; 0 when it cannot be read.
inline long residentKb()
{
    long pages = 0, resident = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The highest resident memory the process has had so far, in KiB.
inline long peakResidentKb()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}
