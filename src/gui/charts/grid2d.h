#pragma once
// A two-dimensional array in one contiguous row-major block whose storage is shared between
// copies: copying a grid is a reference, not a copy of its cells. That is how the heatmap's grids
// and render images travel between the GUI thread and the compute pool without locks: a reader
// holds a copy, and a writer that finds the storage shared copies it first (copy on write), so a
// copy once taken never changes under its holder.
//
// Rows can be reserved ahead, so a grid that grows by whole rows (a column-major cache gaining a
// column) appends in place while it holds its storage alone; a shorter logical row count keeps
// the storage. Header-only and Qt-free. One grid object is used by one thread at a time; distinct
// copies may live on different threads.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>

namespace pelko {

template <class T>
class Grid2D {
public:
    Grid2D() = default;
    // rows x cols cells, value-initialised (zeros for numbers).
    Grid2D(std::size_t rows, std::size_t cols) : Grid2D(rows, cols, T{}) {}
    Grid2D(std::size_t rows, std::size_t cols, T fill) : _rows(rows), _cols(cols), _capacity_rows(rows) {
        if (rows * cols == 0) return;
        _data = std::make_shared_for_overwrite<T[]>(rows * cols);
        std::fill_n(_data.get(), rows * cols, fill);
    }
    // rows x cols cells left unwritten, for a caller that writes every cell at once.
    static Grid2D uninitialized(std::size_t rows, std::size_t cols) {
        Grid2D g;
        g._rows = rows;
        g._cols = cols;
        g._capacity_rows = rows;
        if (rows * cols != 0) g._data = std::make_shared_for_overwrite<T[]>(rows * cols);
        return g;
    }
    // A small grid written out row by row (tests and tables); rows must be equally long.
    static Grid2D from_rows(std::initializer_list<std::initializer_list<T>> rows) {
        const std::size_t n_cols = rows.size() ? rows.begin()->size() : 0;
        Grid2D g = uninitialized(rows.size(), n_cols);
        std::size_t r = 0;
        for (const auto& row : rows) {
            if (row.size() != n_cols) throw std::invalid_argument("Grid2D rows differ in length");
            std::copy(row.begin(), row.end(), g._data.get() + r++ * n_cols);
        }
        return g;
    }

    std::size_t rows() const { return _rows; }
    std::size_t cols() const { return _cols; }
    std::size_t size() const { return _rows * _cols; }
    bool empty() const { return size() == 0; }
    std::size_t capacity_rows() const { return _capacity_rows; }

    // Reading never copies.
    const T* data() const { return _data.get(); }
    std::span<const T> values() const { return {_data.get(), size()}; }
    const T* row(std::size_t r) const {
        assert(r < _rows);
        return _data.get() + r * _cols;
    }
    const T& operator()(std::size_t r, std::size_t c) const {
        assert(r < _rows && c < _cols);
        return _data[r * _cols + c];
    }

    // Writing first copies storage that another grid shares, so every other holder keeps what it
    // had. The pointers stay valid until the next call that reshapes or copies.
    T* mutable_data() {
        detach();
        return _data.get();
    }
    std::span<T> mutable_values() { return {mutable_data(), size()}; }
    T* mutable_row(std::size_t r) {
        assert(r < _rows);
        return mutable_data() + r * _cols;
    }

    // Number of grids holding this storage (0 for an empty grid without storage).
    long use_count() const { return _data.use_count(); }
    bool shares_storage_with(const Grid2D& other) const { return _data && _data == other._data; }
    // The storage itself, for a borrower that must keep it alive (an image wrapping the pixels).
    std::shared_ptr<const T[]> storage() const { return _data; }

    // Storage for at least `rows` rows of the current width. Copies when shared or when it grows.
    void reserve_rows(std::size_t rows) {
        if (rows <= _capacity_rows && !shared()) return;
        reallocate(std::max(rows, _rows));
    }
    // Appends one row of cols() values (the first row of an empty grid sets the width). Writes in
    // place when the storage is this grid's alone and has room; else copies into room for twice
    // as many rows.
    void append_row(std::span<const T> values) {
        if (_rows == 0 && _cols == 0 && !values.empty()) {
            _cols = values.size();
            _data.reset();
            reallocate(std::max<std::size_t>(_capacity_rows, 1));
        }
        if (values.size() != _cols) throw std::invalid_argument("Grid2D row of the wrong width");
        if (_cols == 0) {
            ++_rows;
            return;
        }
        if (_rows == _capacity_rows) reallocate(2 * (_rows + 1));
        else if (shared()) reallocate(_capacity_rows);
        std::copy(values.begin(), values.end(), _data.get() + _rows * _cols);
        ++_rows;
    }
    // Drops rows from the end (the storage stays for later appends). Never grows.
    void truncate_rows(std::size_t rows) { _rows = std::min(rows, _rows); }

    // A grid of its own with the same cells: the explicit deep copy.
    Grid2D clone() const {
        Grid2D g = uninitialized(_rows, _cols);
        if (!empty()) std::copy_n(_data.get(), size(), g._data.get());
        return g;
    }

private:
    bool shared() const { return _data && _data.use_count() > 1; }
    void detach() {
        if (shared()) reallocate(_capacity_rows);
    }
    void reallocate(std::size_t capacity_rows) {
        std::shared_ptr<T[]> fresh;
        if (capacity_rows * _cols != 0) fresh = std::make_shared_for_overwrite<T[]>(capacity_rows * _cols);
        if (!empty()) std::copy_n(_data.get(), size(), fresh.get());
        _data = std::move(fresh);
        _capacity_rows = capacity_rows;
    }

    std::shared_ptr<T[]> _data;
    std::size_t _rows = 0;
    std::size_t _cols = 0;
    std::size_t _capacity_rows = 0;
};

}  // namespace pelko
