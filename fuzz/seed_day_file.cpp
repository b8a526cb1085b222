// Writes the day-file fuzz target's seeds: small day files recorded by the store itself (a raw
// feed and a pre-computed feed, a few frames each with strikes, open interest and far-expiry
// bundles). Run by hand when the schema changes: seed_day_file <output folder>.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "contract/feed_contract.h"
#include "data/history_manager.h"
#include "data/sqlite_db.h"

namespace {

using namespace pelko;
namespace fs = std::filesystem;

// The manager's clock returns this fixed value and the frame stamps derive from it, so recorded
// times do not depend on when the tool runs.
constexpr std::int64_t NOW = 1'767'970'800;  // 2026-01-09 15:00 UTC, Friday 10:00 New York

// Records one feed's history into `dir`. The feed name picks the column set through `pre`, and
// values vary with the frame index so that successive frames differ.
void record(const fs::path& dir, const std::string& feed, int frames) {
    const bool pre = feed_is_precomputed(feed);
    HistoryManager m(dir, "SPX", std::nullopt, feed, [] { return UtcTime::from_unix(NOW); });
    for (int i = 0; i < frames; ++i) {
        std::vector<double> strikes;
        for (int k = 0; k < 5; ++k) strikes.push_back(5990.0 + 5.0 * k);
        StrikeTable gex = StrikeTable::from_strikes(strikes);
        for (auto stored : strike_greeks_columns_for(pre)) {
            if (stored == "strike") continue;
            std::vector<double> v;
            // Frame 0 gets 0.5, 0.25, 0, -0.25, -0.5 across the five strikes, so a column holds
            // both signs and a zero.
            for (int k = 0; k < 5; ++k) v.push_back(0.5 * (i + 1) - 0.25 * k);
            gex.set_column(in_memory_name(stored), std::move(v));
        }
        Metrics metrics;
        for (auto col : snapshots_columns_for(pre))
            if (auto* p = metrics.stored_number(col)) *p = 1.5 + i;
        // Set after the loop, so the filler 1.5 + i cannot remain as the spot if the loop wrote
        // that field too.
        metrics.spot_price = 6000.0 + i;
        metrics.data_quality = std::string("realtime");
        if (pre) {
            metrics.state_levels = StateLevels{6010.0, 6100.0, 5900.0, 2.0e9};
            NumberFields of;
            // The key is the column name without its first three characters, so each name in
            // ORDERFLOW_COLUMNS must have at least three.
            for (auto col : ORDERFLOW_COLUMNS) of.emplace_back(std::string(col.substr(3)), 3.5 + i);
            metrics.orderflow = std::move(of);
        }
        OiData oi;
        for (int k = 0; k < 5; ++k) oi[5990.0 + 5.0 * k] = StrikeOi{100.0 + k, 50.0 + k};
        auto bundle = std::make_shared<ExpiryBundle>();
        bundle->call_wall = 6050.0;
        StrikeTable far = StrikeTable::from_strikes({5980.0, 6000.0, 6020.0});
        far.set_column("net_gex", std::vector<double>{1.0, -2.0, 3.0});
        bundle->gex_data = std::make_shared<const StrikeTable>(std::move(far));
        auto curve = std::make_shared<ExposureCurve>();
        curve->strikes = {5980.0, 6000.0, 6020.0};
        curve->values = {0.5, 1.5, -0.5};
        bundle->curves[CurveKey::Vanna] = curve;
        const std::string category = pre ? "90d" : "next";
        // Both keys share one bundle, which carries a table as well as a Vanna curve.
        const ExpiryBundles bundles = {{{"gex", category}, bundle}, {{"vanna", category}, bundle}};
        // Three frames fall 120, 90 and 60 seconds before NOW, in rising order and never ahead of
        // the manager's clock.
        const UtcTime at = UtcTime::from_unix(NOW - 120 + 30 * i);
        const ExpiryStamps stamps = {{{"gex", category}, at}, {{"vanna", category}, at}};
        DataPackage frame;
        frame.timestamp = at;
        frame.gex_data = std::make_shared<const StrikeTable>(std::move(gex));
        frame.metrics = std::make_shared<const Metrics>(std::move(metrics));
        frame.oi_data = std::move(oi);
        frame.oi_expiration = "20260109";
        frame.expiry_bundles = bundles;
        frame.expiry_stamps = stamps;
        m.save_snapshot(frame);
    }
    m.log_event("session_start", feed);
    m.wait_for_writes();
    m.save_panel_daily_ohlc({{"2026-01-07", 5950, 6010, 5940, 6000}, {"2026-01-08", 6000, 6020, 5990, 6005}});
    m.save_panel_daily_iv_hv({{"2026-01-07", 0.15, 0.12}, {"2026-01-08", 0.16, 0.13}});
    m.save_panel_daily_vrp({{"2026-01-07", 0.03}, {"2026-01-08", 0.02}}, 0.025, 0.005);
    m.save_panel_vol_index_daily({15.5, 16.25}, {"2026-01-07", "2026-01-08"});
    // main opens the database file itself once this function returns, so the manager is closed
    // here first.
    m.close();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_day_file <output folder>\n");
        return 2;
    }
    const fs::path out(argv[1]);
    fs::create_directories(out);
    for (const std::string feed : {"ibkr", "gexbot"}) {
        const fs::path dir = fs::temp_directory_path() / ("pelko-seed-" + feed);
        // Clears what an interrupted run may have left; otherwise the scan below would pick up its
        // old .db files too.
        fs::remove_all(dir);
        record(dir, feed, 3);
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() != ".db") continue;
            // The recorded file rebuilt on the smallest pages and in rollback-journal mode, so that
            // the seed is small and a copy stands alone.
            const fs::path target = out / ("recorded_" + feed + ".db");
            {
                // The inner block ends this connection before the file is copied. The order of the
                // statements matters: SQLite cannot change the page size in WAL mode, and a new
                // page size reaches an existing database only through VACUUM.
                sql::Database db(entry.path());
                db.exec("PRAGMA journal_mode=DELETE");
                db.exec("PRAGMA page_size=512");
                db.exec("VACUUM");
            }
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
            std::printf("%s (%ju bytes)\n", target.c_str(), static_cast<std::uintmax_t>(fs::file_size(target)));
        }
        fs::remove_all(dir);
    }
    return 0;
}
