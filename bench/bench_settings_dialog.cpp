// The Settings dialog's refresh before a showing over a history folder of 140 recorded days:
// the whole prepare_for_show, and apart from it the store's share (the storage summary and the
// session list, which open every day file to read its meta row).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <date/date.h>

#include "config/config_manager.h"
#include "data/history_manager.h"
#include "data/history_schema.h"
#include "data/sqlite_db.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui_bench_support.h"

namespace pelko::bench {
namespace {

namespace fs = std::filesystem;

// 140 day files of both feeds, each with its meta row and a few recorded frames.
const fs::path& day_folder() {
    static const fs::path dir = [] {
        const fs::path d = bench_dir() / "settings_days";
        fs::create_directories(d);
        date::sys_days day = date::year{2025} / date::month{6} / date::day{2};
        for (int i = 0; i < 140; ++i, day += date::days{1}) {
            const date::year_month_day ymd{day};
            char name[64];
            const bool gexbot = i % 3 == 0;
            std::snprintf(name, sizeof name, "SPX_Pelko_%s_%02u%02u%04d.db", gexbot ? "GEXBOT" : "IBKR",
                          static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                          static_cast<int>(ymd.year()));
            sql::Database db(d / name);
            history_schema::create_tables_on_connection(db, gexbot, gexbot, "SPX");
            db.execute("UPDATE meta SET ticker = ?, data_provider = ? WHERE id = 1",
                       {std::string("SPX"), std::string(gexbot ? "gexbot" : "ibkr")});
            for (int r = 0; r < 20; ++r)
                db.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, ?)",
                           {std::string("2025-06-02T14:") + (r < 10 ? "0" : "") + std::to_string(r) + ":00+00:00",
                            5600.0 + r});
            db.exec("PRAGMA journal_mode=DELETE");
        }
        return d;
    }();
    return dir;
}

struct Fixture {
    std::unique_ptr<HistoryManager> store;
    std::unique_ptr<SettingsDialog> dialog;
    Fixture() {
        ensure_gui();
        config_manager().HISTORY_SETTINGS.put("retention_days", 0);  // the start-up cleanup keeps the days
        store = std::make_unique<HistoryManager>(day_folder(), "SPX", std::nullopt, "ibkr");
        SettingsDialogOptions o;
        o.seam = {};
        o.history = [this] { return store.get(); };
        dialog = std::make_unique<SettingsDialog>(nullptr, std::move(o));
    }
};

void BM_PrepareForShow(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.dialog->prepare_for_show();
        f.dialog->reject();
    }
}
BENCHMARK(BM_PrepareForShow)->Unit(benchmark::kMillisecond);

// The store's share of the refresh.
void BM_PrepareForShowStoreShare(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.store->get_storage_summary());
        benchmark::DoNotOptimize(f.store->list_sessions_job()());
    }
}
BENCHMARK(BM_PrepareForShowStoreShare)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelko::bench
