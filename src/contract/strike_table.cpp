/*
 * Stores per-strike data as parallel columns and supports lookup, editing, row appending and
 * copying of selected rows. Columns are found by name through index_of, and whole-column writes
 * pass through slot_for, which enforces one shared length and leaves the caller to fill the vector
 * matching the column's kind. Appending goes through append_rows, where single rows arrive as
 * one-row tables, while filtering and sorting only build a list of row numbers that take turns
 * into a new table. Unknown numbers are NaN and unknown flags 0, so comparisons and conversions
 * treat NaN explicitly.
 */
#include "contract/strike_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace pelko {

namespace {

constexpr double UNKNOWN = std::numeric_limits<double>::quiet_NaN();

std::string quoted(std::string_view name) {
    std::string s = "'";
    s.append(name);
    s += "'";
    return s;
}

// NaN-aware equality: two unknowns are the same cell.
bool same_cell(double a, double b) {
    // NaN == NaN is false, so without the first test a table holding an unknown would differ from
    // its own copy.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

}  // namespace

StrikeTable StrikeTable::from_strikes(std::vector<double> strikes) {
    StrikeTable t(strikes.size());
    t.set_column("strike", std::move(strikes));
    return t;
}

// A linear scan in insertion order. Names stay unique because slot_for reuses an existing column
// and rename_column refuses a taken name, so the first match is the only one.
std::optional<std::size_t> StrikeTable::index_of(std::string_view name) const {
    for (std::size_t i = 0; i < _columns.size(); ++i) {
        if (_columns[i].name == name) return i;
    }
    return std::nullopt;
}

std::vector<std::string> StrikeTable::column_names() const {
    std::vector<std::string> out;
    out.reserve(_columns.size());
    for (const auto& c : _columns) out.push_back(c.name);
    return out;
}

bool StrikeTable::has_number(std::string_view name) const {
    auto i = index_of(name);
    return i && _columns[*i].kind == ColumnKind::Number;
}

bool StrikeTable::has_flag(std::string_view name) const {
    auto i = index_of(name);
    return i && _columns[*i].kind == ColumnKind::Flag;
}

const std::vector<double>& StrikeTable::column(std::string_view name) const {
    const auto* c = find(name);
    if (!c) throw StrikeTableError("no numeric column " + quoted(name));
    return *c;
}

const std::vector<double>* StrikeTable::find(std::string_view name) const {
    auto i = index_of(name);
    if (!i || _columns[*i].kind != ColumnKind::Number) return nullptr;
    return &_columns[*i].numbers;
}

void StrikeTable::check_row(std::size_t row) const {
    if (row >= _rows) {
        throw StrikeTableError("row " + std::to_string(row) + " out of range (" + std::to_string(_rows) +
                               " rows)");
    }
}

double StrikeTable::value(std::string_view name, std::size_t row) const {
    // The row is checked before the column is looked up, so a bad row throws even when the column
    // is missing.
    check_row(row);
    const auto* c = find(name);
    return c ? (*c)[row] : UNKNOWN;
}

std::span<double> StrikeTable::mutable_column(std::string_view name) {
    auto i = index_of(name);
    if (!i || _columns[*i].kind != ColumnKind::Number) throw StrikeTableError("no numeric column " + quoted(name));
    return _columns[*i].numbers;
}

StrikeTable::Column& StrikeTable::slot_for(std::string_view name, ColumnKind kind, std::size_t length) {
    if (name.empty()) throw StrikeTableError("a column needs a name");
    // With no columns the incoming length wins over any earlier row count: StrikeTable(3) given a
    // first column of 5 values becomes a 5-row table.
    if (_columns.empty()) {
        _rows = length;
    } else if (length != _rows) {
        throw StrikeTableError("column " + quoted(name) + " has " + std::to_string(length) + " rows, the table " +
                               std::to_string(_rows));
    }
    auto i = index_of(name);
    Column* c;
    if (i) {
        c = &_columns[*i];
    } else {
        // Growing the vector can relocate the Column objects, so pointers and references from
        // find() or column() must not be kept across adding a column.
        _columns.push_back(Column{std::string(name), kind, {}, {}});
        c = &_columns.back();
    }
    // An existing column may change kind here while keeping its position; the setters then fill
    // one vector and clear the other, so only the vector named by kind holds data.
    c->kind = kind;
    return *c;
}

void StrikeTable::set_column(std::string_view name, std::vector<double> values) {
    auto& c = slot_for(name, ColumnKind::Number, values.size());
    c.numbers = std::move(values);
    c.flags.clear();
}

void StrikeTable::set_column(std::string_view name, double fill) {
    set_column(name, std::vector<double>(_rows, fill));
}

void StrikeTable::ensure_column(std::string_view name, double fill) {
    // A flag column of this name also counts as present and is left as a flag, so a later column()
    // on it still throws.
    if (!has_column(name)) set_column(name, fill);
}

const std::vector<std::uint8_t>& StrikeTable::flag(std::string_view name) const {
    const auto* f = find_flag(name);
    if (!f) throw StrikeTableError("no flag column " + quoted(name));
    return *f;
}

const std::vector<std::uint8_t>* StrikeTable::find_flag(std::string_view name) const {
    auto i = index_of(name);
    if (!i || _columns[*i].kind != ColumnKind::Flag) return nullptr;
    return &_columns[*i].flags;
}

bool StrikeTable::flag_at(std::string_view name, std::size_t row) const {
    check_row(row);
    const auto* f = find_flag(name);
    return f && (*f)[row] != 0;
}

void StrikeTable::set_flag(std::string_view name, std::vector<std::uint8_t> values) {
    // Stored flags are exactly 0 or 1, which lets operator== compare the bytes directly: an input
    // of 7 equals an input of 1.
    for (auto& v : values) v = v ? 1 : 0;
    auto& c = slot_for(name, ColumnKind::Flag, values.size());
    c.flags = std::move(values);
    c.numbers.clear();
}

void StrikeTable::set_flag(std::string_view name, const std::vector<bool>& values) {
    set_flag(name, std::vector<std::uint8_t>(values.begin(), values.end()));
}

void StrikeTable::set_flag(std::string_view name, bool fill) {
    set_flag(name, std::vector<std::uint8_t>(_rows, fill ? 1 : 0));
}

bool StrikeTable::remove_column(std::string_view name) {
    auto i = index_of(name);
    if (!i) return false;
    // The row count stays as it was, even when the last column goes.
    _columns.erase(_columns.begin() + static_cast<std::ptrdiff_t>(*i));
    return true;
}

bool StrikeTable::rename_column(std::string_view from, std::string_view to) {
    auto i = index_of(from);
    if (!i) return false;
    // Must come before the has_column test, which would find the column itself and throw.
    if (from == to) return true;
    if (to.empty()) throw StrikeTableError("a column needs a name");
    if (has_column(to)) throw StrikeTableError("column " + quoted(to) + " already exists");
    _columns[*i].name = std::string(to);
    return true;
}

namespace {

template <typename Cells>
void add_row_impl(StrikeTable& t, const Cells& cells) {
    // The one-row table gives the cells the same name matching as append_rows. A name given twice
    // keeps its last value, and an empty cell list still adds a row of unknowns.
    StrikeTable row(1);
    for (const auto& [name, v] : cells) row.set_column(name, std::vector<double>{v});
    t.append_rows(row);
}

}  // namespace

void StrikeTable::add_row(std::initializer_list<std::pair<std::string_view, double>> cells) {
    add_row_impl(*this, cells);
}

void StrikeTable::add_row(const std::vector<std::pair<std::string, double>>& cells) {
    add_row_impl(*this, cells);
}

void StrikeTable::append_rows(const StrikeTable& other) {
    if (&other == this) {
        const StrikeTable copy = other;  // a vector cannot insert a range of itself
        append_rows(copy);
        return;
    }
    const std::size_t old_rows = _rows;
    const std::size_t new_rows = old_rows + other._rows;
    // Columns of `other` the table lacks join at the end, unknown in the earlier rows.
    for (const auto& oc : other._columns) {
        if (!index_of(oc.name)) {
            Column c{oc.name, oc.kind, {}, {}};
            if (oc.kind == ColumnKind::Number) c.numbers.assign(old_rows, UNKNOWN);
            else c.flags.assign(old_rows, 0);
            _columns.push_back(std::move(c));
        }
    }
    // Each column now holds old_rows entries and gains other._rows more, whichever branch runs.
    // With 3 rows plus 2, a column absent from the other table is resized to 5, its last two cells
    // unknown.
    for (auto& c : _columns) {
        auto oi = other.index_of(c.name);
        const Column* oc = oi ? &other._columns[*oi] : nullptr;
        if (c.kind == ColumnKind::Number) {
            if (oc && oc->kind == ColumnKind::Number) {
                c.numbers.insert(c.numbers.end(), oc->numbers.begin(), oc->numbers.end());
            } else if (oc) {
                for (auto f : oc->flags) c.numbers.push_back(f ? 1.0 : 0.0);
            } else {
                c.numbers.resize(new_rows, UNKNOWN);
            }
        } else {
            if (oc && oc->kind == ColumnKind::Flag) {
                c.flags.insert(c.flags.end(), oc->flags.begin(), oc->flags.end());
            } else if (oc) {
                // NaN != 0.0 is true, so the isnan test is what keeps an unknown number from
                // becoming a set flag.
                for (double v : oc->numbers) c.flags.push_back(!std::isnan(v) && v != 0.0 ? 1 : 0);
            } else {
                c.flags.resize(new_rows, 0);
            }
        }
    }
    _rows = new_rows;
}

StrikeTable StrikeTable::take(std::span<const std::size_t> rows) const {
    // All indices are checked before copying because the loops below use unchecked operator[]. An
    // empty list is valid and gives a table with the same columns and no rows.
    for (auto r : rows) check_row(r);
    StrikeTable out(rows.size());
    out._columns.reserve(_columns.size());
    for (const auto& c : _columns) {
        Column n{c.name, c.kind, {}, {}};
        if (c.kind == ColumnKind::Number) {
            n.numbers.reserve(rows.size());
            for (auto r : rows) n.numbers.push_back(c.numbers[r]);
        } else {
            n.flags.reserve(rows.size());
            for (auto r : rows) n.flags.push_back(c.flags[r]);
        }
        out._columns.push_back(std::move(n));
    }
    return out;
}

StrikeTable StrikeTable::filter(std::span<const std::uint8_t> mask) const {
    if (mask.size() != _rows) {
        throw StrikeTableError("mask has " + std::to_string(mask.size()) + " entries, the table " +
                               std::to_string(_rows) + " rows");
    }
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        // Collects positions in ascending order, so a mask of 1, 0, 1 selects rows 0 and 2.
        if (mask[i]) rows.push_back(i);
    }
    return take(rows);
}

StrikeTable StrikeTable::filter(const std::vector<bool>& mask) const {
    std::vector<std::uint8_t> m(mask.begin(), mask.end());
    return filter(std::span<const std::uint8_t>(m));
}

StrikeTable StrikeTable::sorted_by(std::string_view name) const {
    const auto& key = column(name);
    std::vector<std::size_t> order(_rows);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A plain < is not a strict weak ordering once NaN is present, which std::stable_sort
    // requires. Here NaN ranks after each number and ties with other NaNs: keys 5, NaN, 3 give the
    // order 2, 0, 1.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double x = key[a], y = key[b];
        if (std::isnan(x)) return false;
        if (std::isnan(y)) return true;
        return x < y;
    });
    return take(order);
}

bool StrikeTable::is_sorted_by(std::string_view name) const {
    const auto& key = column(name);
    for (std::size_t i = 1; i < key.size(); ++i) {
        // The < test is false when either side is NaN, so a number following NaN needs its own
        // test: 1, 2, NaN is sorted but 1, NaN, 2 is not. Equal neighbours pass.
        if (key[i] < key[i - 1] || (std::isnan(key[i - 1]) && !std::isnan(key[i]))) return false;
    }
    return true;
}

std::optional<std::size_t> StrikeTable::find_row(std::string_view name, double value) const {
    const auto* c = find(name);
    if (!c) return std::nullopt;
    for (std::size_t i = 0; i < c->size(); ++i) {
        // Exact comparison without tolerance; searching for NaN finds nothing, even in a column
        // with unknowns.
        if ((*c)[i] == value) return i;
    }
    return std::nullopt;
}

bool StrikeTable::operator==(const StrikeTable& other) const {
    if (_rows != other._rows || _columns.size() != other._columns.size()) return false;
    for (std::size_t i = 0; i < _columns.size(); ++i) {
        const auto& a = _columns[i];
        // Columns are paired by position, so two tables with the same columns in a different order
        // are unequal.
        const auto& b = other._columns[i];
        if (a.name != b.name || a.kind != b.kind) return false;
        if (a.kind == ColumnKind::Flag) {
            if (a.flags != b.flags) return false;
        } else {
            // Goes cell by cell because comparing the vectors with == would treat matching
            // unknowns as different.
            for (std::size_t r = 0; r < _rows; ++r) {
                if (!same_cell(a.numbers[r], b.numbers[r])) return false;
            }
        }
    }
    return true;
}

}  // namespace pelko
