/*
 * Puts a thin SQLite file layer over the platform's default one. The constructor registers it as
 * the default, open() wraps each file in a File block, and the method table forwards every call
 * but the memory-map ones to the platform's file behind it. Only xRead adds to the counts, which
 * reads() looks up under the same lock.
 */
#pragma once
// Counts the pages read from database files (their logs and indexes left out) by file name, on
// any thread, while it is the default file layer: a read that goes through a day twice reads
// its pages twice. Every connection opened through it must be closed before it goes: they keep
// a pointer to it.

#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include <sqlite3.h>

namespace pelko::test {

class ReadCountingVfs {
public:
    ReadCountingVfs() {
        _base = sqlite3_vfs_find(nullptr);
        // Starts as a copy, so whatever is not replaced below keeps the platform's functions and
        // limits.
        _vfs = *_base;
        _vfs.pNext = nullptr;
        _vfs.zName = "pelko-test-read-counting";
        _vfs.pAppData = this;
        // SQLite allocates this many bytes per open file, and they must hold both parts: with 48
        // bytes for File and 120 for the platform's file, 168.
        _vfs.szOsFile = static_cast<int>(sizeof(File)) + _base->szOsFile;
        _vfs.xOpen = &ReadCountingVfs::open;
        sqlite3_vfs_register(&_vfs, 1);
    }
    ~ReadCountingVfs() {
        sqlite3_vfs_unregister(&_vfs);
        // Registering the old layer again makes it the default once more; unregistering alone
        // would leave SQLite to choose one.
        sqlite3_vfs_register(_base, 1);
    }
    ReadCountingVfs(const ReadCountingVfs&) = delete;
    ReadCountingVfs& operator=(const ReadCountingVfs&) = delete;

    // The reads of the file named `filename` (its name alone) since the layer began.
    long reads(const std::string& filename) const {
        std::lock_guard lock(_lock);
        const auto it = _reads.find(filename);
        return it == _reads.end() ? 0 : it->second;
    }

private:
    // SQLite's file, then the platform's after it in the same block.
    struct File {
        // Must stay the first member: SQLite sees the block as a plain sqlite3_file, and of()
        // casts that pointer back to File.
        sqlite3_file base;
        ReadCountingVfs* owner;
        std::string name;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File& of(sqlite3_file* f) { return *reinterpret_cast<File*>(f); }
    static sqlite3_file* real(sqlite3_file* f) { return of(f).real(); }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
        auto& self = *static_cast<ReadCountingVfs*>(vfs->pAppData);
        // SQLite hands over raw memory, so the string has to be constructed in place. pMethods
        // starts as null, which tells SQLite that there is nothing to close.
        File& f = *new (file) File{{nullptr}, &self, {}};
        // Logs, journals and temporary files keep an empty name, which xRead takes as "do not
        // count".
        if (name && (flags & SQLITE_OPEN_MAIN_DB)) f.name = std::filesystem::path(name).filename().string();
        // Gets _base and not `vfs`, because the platform's open may use its own pAppData, which
        // the copy has replaced.
        const int rc = self._base->xOpen(self._base, name, f.real(), flags, out_flags);
        if (rc == SQLITE_OK && f.real()->pMethods) {
            f.base.pMethods = &methods();
        } else {
            // With pMethods still null SQLite will not call xClose, so the name is destroyed here
            // instead.
            f.name.~basic_string();
        }
        return rc;
    }

    // One table serves all files; each call finds its layer and its platform file through the File
    // block.
    static const sqlite3_io_methods& methods() {
        static const sqlite3_io_methods m = [] {
            sqlite3_io_methods io{};
            // Version 3 tells SQLite that the shared-memory entries, which WAL normally needs, and
            // the fetch entries are present.
            io.iVersion = 3;
            io.xClose = [](sqlite3_file* f) {
                // The platform's file is closed first; then the name goes by hand, since SQLite
                // frees the block without running destructors.
                const int rc = real(f)->pMethods->xClose(real(f));
                of(f).name.~basic_string();
                return rc;
            };
            io.xRead = [](sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
                File& file = of(f);
                if (!file.name.empty()) {
                    std::lock_guard lock(file.owner->_lock);
                    // Each call counts as one, whatever its size, even if the read then fails. The
                    // lock ends before the real read, so threads do not wait for each other's disk
                    // access.
                    ++file.owner->_reads[file.name];
                }
                return real(f)->pMethods->xRead(real(f), buf, amount, offset);
            };
            io.xWrite = [](sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
                return real(f)->pMethods->xWrite(real(f), buf, amount, offset);
            };
            io.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); };
            io.xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
            io.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); };
            io.xLock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); };
            io.xUnlock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); };
            io.xCheckReservedLock = [](sqlite3_file* f, int* out) {
                return real(f)->pMethods->xCheckReservedLock(real(f), out);
            };
            io.xFileControl = [](sqlite3_file* f, int op, void* arg) {
                return real(f)->pMethods->xFileControl(real(f), op, arg);
            };
            io.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
            io.xDeviceCharacteristics = [](sqlite3_file* f) {
                return real(f)->pMethods->xDeviceCharacteristics(real(f));
            };
            io.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
                return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
            };
            io.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
                return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
            };
            io.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
            io.xShmUnmap = [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); };
            // No memory maps: every page read is a read this layer sees.
            io.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** out) {
                *out = nullptr;
                return SQLITE_OK;
            };
            // xFetch never hands out a mapping, so there is nothing to release.
            io.xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; };
            return io;
        }();
        return m;
    }

    sqlite3_vfs* _base = nullptr;
    sqlite3_vfs _vfs{};
    mutable std::mutex _lock;
    std::map<std::string, long> _reads;  // guarded by _lock
};

}  // namespace pelko::test
