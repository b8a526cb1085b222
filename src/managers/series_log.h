#pragma once
// An append-only log for a series that grows all day (live intraday series, heatmap items),
// handing out immutable views so that a reader's "fresh copy" never copies the day.
//
// Points live in sealed chunks of exactly `ChunkSize` points, each shared by pointer, plus one
// short open tail. The log only appends or replaces its last point, and the last point always
// sits in the tail (a chunk is sealed only once a point follows it), so a sealed chunk never
// changes. A view holds the shared chunk list, a copy of the tail and the log's version; taking
// one costs O(tail) at most, and repeated calls without a change return the same view.
//
// Thread rules: the log itself belongs to one thread (the GUI thread) and takes no lock. A view
// is immutable and may be read from any thread, also after the log has moved on or been cleared.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pelko {

// A random-access iterator over any container read by position (`container[i]`); it holds the
// container's address and a position, so it stays valid while the container lives.
template <class Container, class T>
class IndexIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    IndexIterator() = default;
    IndexIterator(const Container* c, std::size_t i) : _c(c), _i(i) {}
    reference operator*() const { return (*_c)[_i]; }
    pointer operator->() const { return &(*_c)[_i]; }
    reference operator[](difference_type n) const { return (*_c)[_i + n]; }
    IndexIterator& operator++() { ++_i; return *this; }
    IndexIterator operator++(int) { auto c = *this; ++_i; return c; }
    IndexIterator& operator--() { --_i; return *this; }
    IndexIterator operator--(int) { auto c = *this; --_i; return c; }
    IndexIterator& operator+=(difference_type n) { _i += n; return *this; }
    IndexIterator& operator-=(difference_type n) { _i -= n; return *this; }
    friend IndexIterator operator+(IndexIterator it, difference_type n) { return it += n; }
    friend IndexIterator operator+(difference_type n, IndexIterator it) { return it += n; }
    friend IndexIterator operator-(IndexIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) {
        return static_cast<difference_type>(a._i) - static_cast<difference_type>(b._i);
    }
    friend bool operator==(const IndexIterator& a, const IndexIterator& b) { return a._i == b._i; }
    friend auto operator<=>(const IndexIterator& a, const IndexIterator& b) { return a._i <=> b._i; }

private:
    const Container* _c = nullptr;
    std::size_t _i = 0;
};

template <class T, std::size_t ChunkSize = 256>
class SeriesLog final {
    static_assert(ChunkSize > 0);

public:
    using Chunk = std::vector<T>;
    using ChunkPtr = std::shared_ptr<const Chunk>;
    using ChunkList = std::vector<ChunkPtr>;

    // An immutable picture of the log at one version.
    class View final {
    public:
        using const_iterator = IndexIterator<View, T>;

        View() : _chunks(std::make_shared<const ChunkList>()) {}
        View(std::shared_ptr<const ChunkList> chunks, Chunk tail, std::uint64_t version)
            : _chunks(std::move(chunks)), _tail(std::move(tail)), _version(version) {}

        std::size_t size() const { return _chunks->size() * ChunkSize + _tail.size(); }
        bool empty() const { return size() == 0; }
        std::uint64_t version() const { return _version; }
        const T& operator[](std::size_t i) const {
            const std::size_t c = i / ChunkSize;
            return c < _chunks->size() ? (*(*_chunks)[c])[i % ChunkSize] : _tail[i - _chunks->size() * ChunkSize];
        }
        const T& at(std::size_t i) const {
            if (i >= size()) throw std::out_of_range("series view index out of range");
            return (*this)[i];
        }
        const T& front() const { return (*this)[0]; }
        const T& back() const { return (*this)[size() - 1]; }
        const_iterator begin() const { return {this, 0}; }
        const_iterator end() const { return {this, size()}; }
        // The sealed chunks this view shares with the log (and with every later view).
        const ChunkList& chunks() const { return *_chunks; }
        // Every point in order, copied (for callers that need one flat vector).
        std::vector<T> to_vector() const {
            std::vector<T> out;
            out.reserve(size());
            for (const ChunkPtr& c : *_chunks) out.insert(out.end(), c->begin(), c->end());
            out.insert(out.end(), _tail.begin(), _tail.end());
            return out;
        }

    private:
        std::shared_ptr<const ChunkList> _chunks;
        Chunk _tail;
        std::uint64_t _version = 0;
    };
    using ViewPtr = std::shared_ptr<const View>;

    SeriesLog() : _chunks(std::make_shared<const ChunkList>()) { _tail.reserve(ChunkSize + 1); }

    std::size_t size() const { return _chunks->size() * ChunkSize + _tail.size(); }
    bool empty() const { return _tail.empty(); }  // the last point is always in the tail
    // Changes with every append, replacement and clear; never repeats within one log.
    std::uint64_t version() const { return _version; }
    // The last point. Precondition: not empty.
    const T& back() const { return _tail.back(); }

    void append(T point) {
        _tail.push_back(std::move(point));
        if (_tail.size() > ChunkSize) _seal();
        _changed();
    }
    // Replaces the last point. Throws std::logic_error on an empty log.
    void replace_last(T point) {
        if (_tail.empty()) throw std::logic_error("replace_last on an empty series");
        _tail.back() = std::move(point);
        _changed();
    }
    // Empties the log; views handed out before keep their points.
    void clear() {
        _chunks = std::make_shared<const ChunkList>();
        _tail.clear();
        _changed();
    }
    // Replaces the whole content (seeding from a recorded day).
    template <class Range>
    void assign(const Range& points) {
        clear();
        for (const auto& p : points) {
            _tail.push_back(p);
            if (_tail.size() > ChunkSize) _seal();
        }
        _changed();
    }

    // The log as it stands now; the same view while nothing changes.
    ViewPtr view() const {
        if (!_view) _view = std::make_shared<const View>(_chunks, _tail, _version);
        return _view;
    }

private:
    // Moves the first ChunkSize points into a sealed chunk; the last point stays in the tail.
    void _seal() {
        auto chunk = std::make_shared<Chunk>(std::make_move_iterator(_tail.begin()),
                                             std::make_move_iterator(_tail.begin() + ChunkSize));
        _tail.erase(_tail.begin(), _tail.begin() + ChunkSize);
        // A new list, so views holding the old one stay as they were.
        auto list = std::make_shared<ChunkList>();
        list->reserve(_chunks->size() + 1);
        *list = *_chunks;
        list->push_back(std::move(chunk));
        _chunks = std::move(list);
    }
    void _changed() {
        ++_version;
        _view.reset();
    }

    std::shared_ptr<const ChunkList> _chunks;
    Chunk _tail;
    std::uint64_t _version = 0;
    mutable ViewPtr _view;
};

}  // namespace pelko
