#pragma once
// Records the shipped demo day: one fixed past session of a synthetic chain, put through the
// program's own live road (the data worker's job, the data coordinator's frame step, the history
// store's save) on an injected clock, so the file is a day file like any other. The store's daily
// reference tables are written from about a year of synthetic daily bars, the file's events say
// that it is a synthetic demo day and name its seed, and the journal is left in DELETE mode so the
// file travels alone. The same seed gives the same rows.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "data/providers/synthetic/synthetic_chain_provider.h"

namespace pelko {

struct SampleDayOptions {
    std::filesystem::path output;        // the file to write; its folder is created
    std::uint64_t seed = SyntheticChainOptions{}.seed;
    std::string instrument_id = "SPX";   // looked up in the catalogue
    // The session, on the instrument's exchange clock.
    int year = 2025;
    unsigned month = 3;
    unsigned day = 14;
    int interval_s = 10;
    // Only the first frames of the session (a short run for tests); 0: the whole session.
    int max_frames = 0;
    int daily_bars = 260;
};

struct SampleDayResult {
    std::int64_t rows = 0;       // snapshot rows recorded
    std::int64_t frames = 0;     // frames put through the road
    std::filesystem::path file;  // the written file
};

class SampleDayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes options.output through a staging file in its folder (an earlier file of that name is
// replaced only by a complete, checked day). Throws SampleDayError.
SampleDayResult record_sample_day(const SampleDayOptions& options);

// The events row's kind and detail for a seed.
inline constexpr const char* SAMPLE_EVENT_KIND = "synthetic_demo_day";
std::string sample_event_detail(std::uint64_t seed);

}  // namespace pelko
