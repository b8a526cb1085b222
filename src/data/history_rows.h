#pragma once
// Row builders of the history store: one live frame becomes a `snapshots` row, its
// `strike_greeks` rows, its `open_interest` rows and its multi-expiry samples. The builders are
// pure (they never touch a connection and never change their inputs) and run on the GUI thread;
// the writers below run on whichever thread owns the connection, inside the caller's
// transaction, and never commit.
//
// What a row stores is what the frame holds: no rescaling or rounding. Unknown is NULL.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/utc_time.h"
#include "contract/feed_contract.h"
#include "data/sqlite_db.h"
#include "contract/strike_table.h"

namespace pelko::history_rows {

using ColumnList = std::span<const std::string_view>;

// One sample of a far expiry as rows: its expiry_levels row and its expiry_strikes rows
// (without level_id).
struct ExpirySampleRows {
    sql::Values level;
    std::vector<sql::Values> strikes;
};

// One open_interest row: strike, call and put contracts (none = never delivered).
struct OiTuple {
    double strike = 0.0;
    std::optional<std::int64_t> call_oi;
    std::optional<std::int64_t> put_oi;
    bool operator==(const OiTuple&) const = default;
};

// A frame that cannot become rows (a column without a source, a set without `strike`, a source
// outside the expiry table, a curve whose strikes and values differ in length).
class RowBuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- snapshots and strike_greeks

// "INSERT OR REPLACE INTO snapshots (a, b) VALUES (?, ?)".
std::string snapshot_insert_sql(ColumnList cols);
// "INSERT OR REPLACE INTO strike_greeks (snapshot_id, a, b) VALUES (?, ?, ?)".
std::string gex_insert_sql(ColumnList cols);

// Every `snapshots` column of the registry with its value for this frame.
std::map<std::string, sql::Value, std::less<>> snapshot_value_map(const Metrics& metrics, UtcTime timestamp,
                                                                  const std::optional<std::string>& oi_expiration);
// The row in the order of `cols` (default: the whole registry). A column without a source throws.
sql::Values build_snapshot_values(const Metrics& metrics, UtcTime timestamp,
                                  const std::optional<std::string>& oi_expiration,
                                  ColumnList cols = SNAPSHOTS_COLUMNS);
// One tuple per kept strike (a strike whose values are all 0 or unknown is not stored), values in
// the order of `cols` (default: the whole registry), without snapshot_id.
std::vector<sql::Values> build_gex_tuples(const StrikeTable* gex_data, ColumnList cols = STRIKE_GREEKS_COLUMNS);

// ---- open interest

// Whole contracts, truncated toward zero; none for an unknown side (NaN, infinite, not a number).
std::optional<std::int64_t> oi_to_db(double value);
std::optional<std::int64_t> oi_to_db(std::string_view text);
std::optional<std::int64_t> oi_to_db(const sql::Value& value);
// NaN for NULL, else the stored number.
double oi_from_db(const sql::Value& value);

std::vector<OiTuple> build_oi_tuples(const OiData* oi_data);

inline constexpr const char* OI_INSERT_SQL =
    "INSERT OR REPLACE INTO open_interest (strike, call_oi, put_oi) VALUES (?, ?, ?)";

// Writes a ladder right after its snapshot row. A ladder for another expiration than the one
// last written to the file replaces the whole table; one for the same expiration (or naming
// none) is merged strike by strike. Logs the replacement at INFO.
void write_oi(sql::Database& db, std::int64_t snapshot_id, const std::vector<OiTuple>& oi_tuples,
              const std::optional<std::string>& oi_expiration);

struct OiRow {
    sql::Value strike;
    sql::Value call_oi;
    sql::Value put_oi;
};
// Stored rows back to a ladder; a later row with the same strike wins.
OiData oi_rows_to_dict(const std::vector<OiRow>& rows);

// ---- multi-expiry samples

const std::string& expiry_levels_insert_sql();
const std::string& expiry_strikes_insert_sql();

sql::Values build_expiry_level_tuple(const ExpiryBundle& bundle, std::string_view source, std::string_view category,
                                     std::string_view timestamp_iso);
std::vector<sql::Values> build_expiry_strike_tuples(const ExpiryBundle& bundle, std::string_view source);
// Inserts every sample inside the caller's transaction.
void write_expiry_samples(sql::Database& db, const std::vector<ExpirySampleRows>& samples);

// Position of each expiry_strikes column in a sample's block.
std::optional<std::size_t> es_index(std::string_view column);

// One recorded sample as the readers hold it: its levels, its strike rows as one row-major block
// of reals (columns in EXPIRY_STRIKES_COLUMNS order) and, on first request only, a table.
class ExpirySample {
public:
    ExpirySample() = default;
    ExpirySample(std::vector<double> block, std::size_t rows) : _block(std::move(block)), _rows(rows) {}
    static ExpirySample from_table(StrikeTable strikes_df);

    std::optional<double> call_wall;
    std::optional<double> put_wall;
    std::optional<double> state_call_wall;
    std::optional<double> state_put_wall;

    bool has_block() const { return _block.has_value(); }
    std::size_t block_rows() const { return _rows; }
    const std::vector<double>* block() const { return _block ? &*_block : nullptr; }
    // The sample's table, built from the block once and kept; throws RowBuildError without either.
    const StrikeTable& strikes_df() const;
    bool strikes_df_built() const { return _strikes_df.has_value(); }

private:
    std::optional<std::vector<double>> _block;
    std::size_t _rows = 0;
    mutable std::optional<StrikeTable> _strikes_df;
};

// The columns `cols` of a sample's strike rows, renamed through `rename` (stored name to wanted
// name) when given: sliced from the block when there is one, else from the table.
StrikeTable sample_frame(const ExpirySample& sample, std::span<const std::string_view> cols,
                         const std::map<std::string, std::string, std::less<>>& rename = {});

}  // namespace pelko::history_rows
