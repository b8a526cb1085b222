#pragma once
// The per-strike table every feed hands over and every calculator reads: one row per strike,
// named columns in insertion order. A numeric column is a contiguous std::vector<double> (NaN
// where a value is unknown), so kernels can take `const double* __restrict` straight from it; a
// flag column is a contiguous std::vector<std::uint8_t> of 0/1. Tables cross threads as
// `std::shared_ptr<const StrikeTable>` and are never edited once shared.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko {

// A column that is missing, of the wrong kind or of the wrong length.
class StrikeTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ColumnKind { Number, Flag };

class StrikeTable final {
public:
    StrikeTable() = default;
    // A table of `rows` rows and no columns yet, for columns filled by value (set_column(name, fill)).
    explicit StrikeTable(std::size_t rows) : _rows(rows) {}
    // A table whose only column is "strike".
    static StrikeTable from_strikes(std::vector<double> strikes);

    std::size_t row_count() const { return _rows; }
    std::size_t column_count() const { return _columns.size(); }
    bool empty() const { return _rows == 0; }

    // Names of every column (numbers and flags) in insertion order.
    std::vector<std::string> column_names() const;
    bool has_column(std::string_view name) const { return index_of(name).has_value(); }
    bool has_number(std::string_view name) const;
    bool has_flag(std::string_view name) const;

    // ---- numeric columns
    // The column's values; throws StrikeTableError when it is missing or a flag column.
    const std::vector<double>& column(std::string_view name) const;
    std::span<const double> span(std::string_view name) const { return column(name); }
    // nullptr when missing (or a flag column): for optional reads.
    const std::vector<double>* find(std::string_view name) const;
    // One cell; NaN when the column is missing. Throws when `row` is out of range.
    double value(std::string_view name, std::size_t row) const;
    // Writable access for in-place kernels; the length cannot change through it.
    std::span<double> mutable_column(std::string_view name);

    // Overwrites the column where it stands, else appends it. A length other than row_count()
    // throws, except on a table with no columns, which takes its row count from the first column.
    void set_column(std::string_view name, std::vector<double> values);
    // The same, every row `fill` (NaN: a column of unknowns).
    void set_column(std::string_view name, double fill);
    // Adds the column filled with `fill` only when it is missing; an existing one is kept.
    void ensure_column(std::string_view name, double fill = std::numeric_limits<double>::quiet_NaN());

    // ---- flag columns
    const std::vector<std::uint8_t>& flag(std::string_view name) const;
    const std::vector<std::uint8_t>* find_flag(std::string_view name) const;
    bool flag_at(std::string_view name, std::size_t row) const;
    void set_flag(std::string_view name, std::vector<std::uint8_t> values);
    void set_flag(std::string_view name, const std::vector<bool>& values);
    void set_flag(std::string_view name, bool fill);

    // ---- structure
    // False when the column is missing.
    bool remove_column(std::string_view name);
    // Renames in place (position kept). False when `from` is missing; throws when `to` exists.
    bool rename_column(std::string_view from, std::string_view to);

    // Appends one row: named cells go to their columns, missing columns get NaN (flags false),
    // and a name the table lacks becomes a new column, NaN in the earlier rows.
    void add_row(std::initializer_list<std::pair<std::string_view, double>> cells);
    void add_row(const std::vector<std::pair<std::string, double>>& cells);
    // Appends the rows of `other`, matched by column name in the same way.
    void append_rows(const StrikeTable& other);

    // A new table of the rows whose mask entry is non-zero, in their order. The mask must have
    // row_count() entries.
    StrikeTable filter(std::span<const std::uint8_t> mask) const;
    StrikeTable filter(const std::vector<bool>& mask) const;
    // A new table of the given rows, in the given order (repeats allowed).
    StrikeTable take(std::span<const std::size_t> rows) const;
    // A new table ordered by the column, ascending and stable; NaN rows go last.
    StrikeTable sorted_by(std::string_view name = "strike") const;
    bool is_sorted_by(std::string_view name = "strike") const;
    // The first row whose column equals `value` exactly.
    std::optional<std::size_t> find_row(std::string_view name, double value) const;

    bool operator==(const StrikeTable& other) const;

private:
    struct Column {
        std::string name;
        ColumnKind kind = ColumnKind::Number;
        std::vector<double> numbers;
        std::vector<std::uint8_t> flags;
    };

    std::optional<std::size_t> index_of(std::string_view name) const;
    Column& slot_for(std::string_view name, ColumnKind kind, std::size_t length);
    void check_row(std::size_t row) const;

    std::size_t _rows = 0;
    std::vector<Column> _columns;
};

using StrikeTablePtr = std::shared_ptr<const StrikeTable>;

inline StrikeTablePtr share(StrikeTable table) {
    return std::make_shared<const StrikeTable>(std::move(table));
}

}  // namespace pelko
