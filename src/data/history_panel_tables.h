#pragma once
// The daily reference tables of a day file: the index's daily bars, the daily VRP with the mean
// and deviation of its distribution, the daily implied and historical volatility, and the
// volatility index's daily closes. A session writes them into the live day's file once it has
// its daily references, so a replayed day shows the references it was recorded with. Plain
// statements on a connection the caller gives; the history store supplies the connection, its
// lock and the write transaction.

#include <string>
#include <utility>
#include <vector>

#include "data/sqlite_db.h"

namespace pelko::history_panel_tables {

struct OhlcBar {
    std::string date;
    double open = 0, high = 0, low = 0, close = 0;
};

struct IvHv {
    std::string date;
    double iv = 0, hv = 0;
};

struct Vrp {
    std::vector<std::pair<std::string, double>> series;
    double mean = 0.0;
    double std = 0.0;
};

// Each writer stores its rows by date (a stored date is replaced) and logs how many it wrote;
// a failed statement throws, for the caller's transaction to roll back.
void write_daily_ohlc(sql::Database& db, const std::vector<OhlcBar>& ohlc_bars);
void write_daily_vrp(sql::Database& db, const std::vector<std::pair<std::string, double>>& vrp_series, double mean,
                     double std);
void write_daily_iv_hv(sql::Database& db, const std::vector<IvHv>& iv_hv_series);
// `closes` and `dates` pair up by position; the caller checks that they have one length.
void write_vol_index_daily(sql::Database& db, const std::vector<double>& closes, const std::vector<std::string>& dates);

// Each reader gives its table in date order; a table that cannot be read throws.
std::vector<OhlcBar> read_daily_ohlc(sql::Database& db);
Vrp read_daily_vrp(sql::Database& db);
std::vector<IvHv> read_daily_iv_hv(sql::Database& db);
std::vector<double> read_vol_index_daily(sql::Database& db);

}  // namespace pelko::history_panel_tables
