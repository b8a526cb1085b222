#pragma once
// Counts the sleeps of SQLite's busy waits, per thread, while it is the default file layer: a
// connection opened meanwhile sleeps through it, so a test tells by order, not by a clock,
// whether a call waited for another connection's lock.

#include <sqlite3.h>

namespace pelko::test {

class SleepCountingVfs {
public:
    SleepCountingVfs() : _base(sqlite3_vfs_find(nullptr)), _vfs(*_base) {
        _vfs.zName = "pelko-test-sleep-counting-per-thread";
        _vfs.pAppData = _base->pAppData;
        base() = _base;
        _vfs.xSleep = [](sqlite3_vfs*, int microseconds) {
            ++sleeps_on_this_thread();
            return base()->xSleep(base(), microseconds);
        };
        sqlite3_vfs_register(&_vfs, 1);
    }
    ~SleepCountingVfs() {
        sqlite3_vfs_unregister(&_vfs);
        sqlite3_vfs_register(_base, 1);
    }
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
    sqlite3_vfs* _base;
    sqlite3_vfs _vfs;
};

}  // namespace pelko::test
