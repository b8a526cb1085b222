#pragma once
// Pacer: when the client's next outgoing message may leave. TWS counts what it receives over a
// sliding second and answers error 100 (and may drop the connection) past its limit of 50, so
// the budget here stays below it with room for a late read on TWS's side, and the messages are
// spread rather than sent in one burst per second.
//
// A token bucket: `burst` messages may leave back to back, after that one token arrives every
// window / (max - burst) seconds. So no window of `window` seconds ever holds more than `max`
// messages: at most `burst` tokens are in hand at its start and (max - burst) arrive within it.
// A record of the last window's sends enforces the same cap whatever the rounding. No I/O, no
// clock of its own: the caller passes the time. One thread (the client's loop).

#include <deque>

namespace pelko::tws {

class Pacer final {
public:
    // `max` messages in any `window` seconds (at least 1), `burst` of them back to back
    // (clamped to 1..max; equal to max, the window record alone spreads nothing).
    Pacer(int max, int burst, double window);

    // True when a message may leave at `now` (seconds of the caller's clock); records it.
    bool take(double now);
    // Seconds from `now` until `take` would succeed; 0 when it would now.
    double wait(double now) const;
    // A new session starts with a full bucket; the window record stays.
    void refill(double now);

    double interval() const { return _interval; }

private:
    double tokens_at(double now) const;
    void forget_before(double now);

    int _max;
    int _burst;
    double _window;
    double _interval;  // seconds per token; 0: no bucket, the window record alone
    double _tokens;
    double _stamp;     // when _tokens was last brought up to date
    std::deque<double> _sent;  // times of the sends within the last window
};

}  // namespace pelko::tws
