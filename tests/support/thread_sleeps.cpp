/*
 * Each of the four sleep functions here stands in for the C library's of the same name: it adds
 * one to the calling thread's count, then passes the arguments on and hands back the real result.
 */
#include "support/thread_sleeps.h"

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

namespace {

// One count per thread: no lock is needed, and another thread's sleeps do not show in it.
thread_local int sleeps = 0;

// The C library's own function, next in the lookup after this executable.
template <class Fn>
Fn next_definition(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int nanosleep(const struct timespec* duration, struct timespec* left) {
    // Looked up once, on the first call; later calls go straight to the kept pointer.
    static const auto real = next_definition<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    ++sleeps;
    return real(duration, left);
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration, struct timespec* left) {
    static const auto real =
        next_definition<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
    ++sleeps;
    return real(clock, flags, duration, left);
}

extern "C" int usleep(useconds_t microseconds) {
    static const auto real = next_definition<int (*)(useconds_t)>("usleep");
    ++sleeps;
    return real(microseconds);
}

extern "C" unsigned int sleep(unsigned int seconds) {
    static const auto real = next_definition<unsigned int (*)(unsigned int)>("sleep");
    ++sleeps;
    return real(seconds);
}

namespace pelko::test {

int sleeps_on_this_thread() { return sleeps; }

}  // namespace pelko::test
