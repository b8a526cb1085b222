#pragma once
// Counts the sleeps of SQLite's busy waits, per thread, while it is the default file layer: a
// connection opened meanwhile sleeps through it, so a test tells by order, not by a clock,
// whether a call waited for another connection's lock.

#include <sqlite3.h>

namespace pelko::test {

class SleepCountingVfs {
public:
    SleepCountingVfs() {
        sqlite3_vfs& counting = vfs();
        if (!base()) {
            base() = sqlite3_vfs_find(nullptr);
            counting = *base();
            counting.pNext = nullptr;
            counting.zName = "pelko-test-sleep-counting-per-thread";
            counting.xSleep = [](sqlite3_vfs*, int microseconds) {
                ++sleeps_on_this_thread();
                return base()->xSleep(base(), microseconds);
            };
        }
        sqlite3_vfs_register(&counting, 1);
    }
    // The platform's layer is the default again. This one stays registered and alive for the
    // process: a connection opened through it (a store's writer, say) may outlive the scope.
    ~SleepCountingVfs() { sqlite3_vfs_register(base(), 1); }
    SleepCountingVfs(const SleepCountingVfs&) = delete;
    SleepCountingVfs& operator=(const SleepCountingVfs&) = delete;
    // The sleeps of the calling thread's connections since it began.
    static int& sleeps_on_this_thread() {
        thread_local int n = 0;
        return n;
    }

private:
    static sqlite3_vfs*& base() {
        static sqlite3_vfs* b = nullptr;
        return b;
    }
    static sqlite3_vfs& vfs() {
        static sqlite3_vfs v{};
        return v;
    }
};

}  // namespace pelko::test
