#pragma once
// An insertion-ordered map with a hash index: iteration keeps the order the entries were added
// in, lookups by key are one hash probe. The theme engine keeps its token maps and chart defaults
// in it, since both are walked in order and looked up per frame. Not thread-safe.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelko {

struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <typename V>
class IndexedMap {
public:
    using Entry = std::pair<std::string, V>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    IndexedMap() = default;
    IndexedMap(std::initializer_list<Entry> entries) {
        for (const auto& e : entries) set(e.first, e.second);
    }

    // Overwrites a key where it stands, else appends it.
    void set(std::string key, V value) {
        auto it = _index.find(key);
        if (it != _index.end()) {
            _entries[it->second].second = std::move(value);
            return;
        }
        _index.emplace(key, _entries.size());
        _entries.emplace_back(std::move(key), std::move(value));
    }

    // The value of `key`, appended default-made when it is new.
    V& operator[](const std::string& key) {
        auto it = _index.find(key);
        if (it != _index.end()) return _entries[it->second].second;
        _index.emplace(key, _entries.size());
        return _entries.emplace_back(key, V{}).second;
    }

    const V* find(std::string_view key) const {
        auto it = _index.find(key);
        return it == _index.end() ? nullptr : &_entries[it->second].second;
    }
    bool contains(std::string_view key) const { return _index.find(key) != _index.end(); }
    // The value of a key that must be there; throws std::out_of_range otherwise.
    const V& at(std::string_view key) const {
        const V* v = find(key);
        if (!v) throw std::out_of_range("no entry '" + std::string(key) + "'");
        return *v;
    }

    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }

private:
    std::vector<Entry> _entries;
    std::unordered_map<std::string, std::size_t, TransparentStringHash, std::equal_to<>> _index;
};

}  // namespace pelko
