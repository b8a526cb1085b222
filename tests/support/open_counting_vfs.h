#pragma once
// Counts the openings of database files (their logs and indexes left out) by file name, on any
// thread, while it is the default file layer. Every connection opened through it must be closed
// before it goes: they keep a pointer to it.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <sqlite3.h>

namespace pelko::test {

class OpenCountingVfs {
public:
    OpenCountingVfs() {
        _base = sqlite3_vfs_find(nullptr);
        _vfs = *_base;
        _vfs.pNext = nullptr;
        _vfs.zName = "pelko-test-open-counting";
        _vfs.pAppData = this;
        _vfs.xOpen = &OpenCountingVfs::open;
        sqlite3_vfs_register(&_vfs, 1);
    }
    ~OpenCountingVfs() {
        sqlite3_vfs_unregister(&_vfs);
        sqlite3_vfs_register(_base, 1);
    }
    OpenCountingVfs(const OpenCountingVfs&) = delete;
    OpenCountingVfs& operator=(const OpenCountingVfs&) = delete;

    int opens(const std::string& filename) const {
        std::lock_guard lock(_lock);
        const auto it = _opens.find(filename);
        return it == _opens.end() ? 0 : it->second;
    }

private:
    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
        auto& self = *static_cast<OpenCountingVfs*>(vfs->pAppData);
        if (name && (flags & SQLITE_OPEN_MAIN_DB)) {
            std::lock_guard lock(self._lock);
            ++self._opens[std::filesystem::path(name).filename().string()];
        }
        return self._base->xOpen(self._base, name, file, flags, out_flags);
    }

    sqlite3_vfs* _base = nullptr;
    sqlite3_vfs _vfs{};
    mutable std::mutex _lock;
    std::map<std::string, int> _opens;  // guarded by _lock
};

}  // namespace pelko::test
