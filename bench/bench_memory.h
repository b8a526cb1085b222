#pragma once
// The process's resident memory, for benchmarks that report what a structure holds.

#include <malloc.h>

#include <fstream>
#include <string>

namespace pelko::bench {

// VmRSS of /proc/self/status in bytes; 0 when it cannot be read.
inline double resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb * 1024.0;
        }
        status.ignore(256, '\n');
    }
    return 0.0;
}

// Bytes the allocator has handed out and not taken back (independent of pages it keeps).
inline double heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

}  // namespace pelko::bench
