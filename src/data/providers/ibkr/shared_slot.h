#pragma once
// A shared pointer that one thread replaces while others copy it out whole. The lock covers only
// the pointer copy (never a broker call or a wait), so a reader on the GUI thread never blocks
// on the connection; what a reader copied stays valid after the slot moves on.

#include <memory>
#include <mutex>
#include <utility>

namespace pelko {

template <class T>
class SharedSlot final {
public:
    std::shared_ptr<T> load() const {
        std::lock_guard lock(_mutex);
        return _value;
    }
    void store(std::shared_ptr<T> value) {
        {
            std::lock_guard lock(_mutex);
            std::swap(_value, value);
        }
        // The old value (now in `value`) is released outside the lock.
    }
    void reset() { store(nullptr); }

private:
    mutable std::mutex _mutex;
    std::shared_ptr<T> _value;
};

}  // namespace pelko
