#pragma once
// A cache of laid-out texts kept for one thread. A prepared QStaticText holds the font engine of
// the thread that laid it out, whose glyph cache has no lock, and a chart's backdrop may paint on
// a backdrop team thread (crosshair_host.h): a read from another thread than the last empties
// the cache first, so every text is laid out again on the thread that draws it. Charts keep
// their team thread from frame to frame, so that is rare.

#include <thread>

namespace pelko {

template <class Cache>
class ThreadBound {
public:
    // The cache, for the calling thread.
    Cache& here() {
        if (const std::thread::id me = std::this_thread::get_id(); me != _owner) {
            _cache.clear();
            _owner = me;
        }
        return _cache;
    }

private:
    Cache _cache;
    std::thread::id _owner;
};

}  // namespace pelko
