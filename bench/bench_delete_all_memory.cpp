// What the process keeps of day files that are gone: a history folder of `n` day files (small
// files of their own, each name a day of its own), the Settings dialog's session list read, Delete
// ALL of every file, and the list read again, as a user does it. The heap still in use then
// (mallinfo2 after malloc_trim, the store and the dialog still alive), against the same run over
// 10 files in the same iteration: what is kept for each path that went. And the GUI thread's share
// of a start over `n` expired day files.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <date/date.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include "bench_memory.h"
#include "config/config_manager.h"
#include "data/history_files.h"
#include "data/history_manager.h"
#include "data/history_probe.h"
#include "data/sqlite_db.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/dialogs/settings_dialog_probe.h"
#include "gui_bench_support.h"
#include "managers/compute_pool.h"
#include "support/history_fixtures.h"

namespace pelko::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The smallest file the store takes for a day file of its own: a meta row with id 1 (two pages).
const fs::path& source_day() {
    static const fs::path file = [] {
        const fs::path d = bench_dir() / "delete_all_memory_source";
        fs::create_directories(d);
        const fs::path f = d / "day.db";
        std::error_code ec;
        fs::remove(f, ec);
        sql::Database db(f, sql::OpenMode::ReadWriteCreate);
        db.exec("CREATE TABLE meta(id INTEGER PRIMARY KEY, ticker TEXT, data_provider TEXT)");
        db.execute("INSERT INTO meta VALUES (1, ?, ?)", {std::string("SPX"), std::string("ibkr")});
        db.close();
        return f;
    }();
    return file;
}

// A folder of its own for every run: what the process keeps by path is never a name used again.
// Each file a copy, as years of recordings are files of their own (a hard link would share what
// the process keeps by file identity); the newest holds rows, so the start takes it at once.
fs::path fresh_folder(int n) {
    static int runs = 0;
    const fs::path dir = bench_dir() / ("delete_all_memory_" + std::to_string(n) + "_" + std::to_string(++runs));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const date::sys_days newest = date::year{2026} / date::month{1} / date::day{7};
    for (int i = 0; i < n; ++i) {
        const std::string name =
            history_files::make_filename("SPX", history_files::sanitize_feed("ibkr"), TradingDay{newest - date::days{i}});
        if (i == 0) {
            test::make_day_file(dir / name, test::DaySpec{}.with_rows(2).with_feed("ibkr"));
        } else {
            fs::copy_file(source_day(), dir / name);
        }
    }
    return dir;
}

void settle() {
    wait_for_pool_jobs(120000);
    QCoreApplication::processEvents();
}

// Until the list shows `rows` sessions (at most two minutes).
void settle(SettingsDialog& dialog, int rows) {
    QListWidget* list = detail::SettingsDialogProbe::sessions_list(dialog);
    const auto give_up = Clock::now() + std::chrono::minutes(2);
    while (Clock::now() < give_up) {
        settle();
        const bool shown = rows == 0 ? list->count() == 0
                                     : list->count() == rows && list->item(0) &&
                                           !list->item(0)->data(Qt::UserRole).toString().isEmpty();
        if (shown) return;
    }
}

double heap_now() {
    malloc_trim(0);
    return heap_in_use();
}

// The whole road over `n` files; the heap still in use at its end over the heap at its start.
// False when the result box never came.
bool delete_all_road(int n, double& kept_bytes) {
    const fs::path dir = fresh_folder(n);
    const fs::path bin = dir.string() + "_bin";
    fs::remove_all(bin);
    fs::create_directories(bin);
    settle();
    const double before = heap_now();
    auto store = std::make_unique<HistoryManager>(dir, "SPX", std::nullopt, "ibkr");
    detail::HistoryProbe::set_move_to_trash(*store, [bin](const fs::path& f) -> std::optional<fs::path> {
        const fs::path to = bin / f.filename();
        std::error_code ec;
        fs::rename(f, to, ec);
        if (ec) return std::nullopt;
        return to;
    });
    bool boxed = false;
    SettingsDialogOptions o;
    o.seam = {};
    o.seam.message = [&](QWidget*, const MessageRequest& r) {
        if (r.title == "Delete all sessions?") return QMessageBox::Yes;
        boxed = true;
        return QMessageBox::Ok;
    };
    o.history = [&store] { return store.get(); };
    auto dialog = std::make_unique<SettingsDialog>(nullptr, std::move(o));
    dialog->prepare_for_show();
    settle(*dialog, n);
    detail::SettingsDialogProbe::delete_all_btn(*dialog)->click();
    const auto give_up = Clock::now() + std::chrono::minutes(2);
    while (!boxed && Clock::now() < give_up) settle();
    settle(*dialog, 0);
    // The dialog shown again: its list read afresh from the emptied folder.
    dialog->reject();
    dialog->prepare_for_show();
    settle(*dialog, 0);
    kept_bytes = heap_now() - before;
    dialog.reset();
    store.reset();
    settle();
    fs::remove_all(dir);
    fs::remove_all(bin);
    return boxed;
}

void BM_DeleteAllHeapKept(benchmark::State& state) {
    ensure_gui();
    config_manager().HISTORY_SETTINGS.put("retention_days", 0);
    const int n = static_cast<int>(state.range(0));
    constexpr int CONTROL = 10;
    double warm = 0;
    delete_all_road(CONTROL, warm);  // the first road's one-time costs (fonts, statements) off the count
    double control_total = 0, kept_total = 0;
    for (auto _ : state) {
        double control = 0, kept = 0;
        if (!delete_all_road(CONTROL, control) || !delete_all_road(n, kept)) {
            state.SkipWithError("no result box");
            break;
        }
        control_total += control;
        kept_total += kept;
    }
    const double its = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["kept_bytes"] = kept_total / its;
    state.counters["control_10_bytes"] = control_total / its;
    state.counters["over_control_bytes"] = (kept_total - control_total) / its;
    state.counters["per_path_bytes"] = n > CONTROL ? (kept_total - control_total) / its / (n - CONTROL) : 0.0;
}
BENCHMARK(BM_DeleteAllHeapKept)->Arg(10000)->Iterations(2)->Unit(benchmark::kMillisecond);

// The GUI thread's share of a start over `n` expired day files (retention 5 days, every file
// older): the store's construction, its start-up file chosen and opened and its clean-up started.
// The files go on the file pool, off the clock; `removed_off_clock` counts them.
void BM_StartWithExpiredFiles(benchmark::State& state) {
    ensure_gui();
    const int n = static_cast<int>(state.range(0));
    const UtcTime now = *parse_utc("2026-03-10T15:00:00+00:00");
    double construct_total = 0, removed_total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        config_manager().HISTORY_SETTINGS.put("retention_days", 5);
        // Its newest day is the 7th of January, two months before "now".
        const fs::path dir = fresh_folder(n);
        settle();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        auto store = std::make_unique<HistoryManager>(dir, "SPX", std::nullopt, "ibkr", [now] { return now; });
        const double construct = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        state.PauseTiming();
        settle();
        int left = 0;
        for (const auto& e : fs::directory_iterator(dir)) left += e.path().extension() == ".db" ? 1 : 0;
        store.reset();
        config_manager().HISTORY_SETTINGS.put("retention_days", 0);
        fs::remove_all(dir);
        state.ResumeTiming();
        construct_total += construct;
        removed_total += n - left;
        state.SetIterationTime(construct / 1000.0);
    }
    const double its = static_cast<double>(state.iterations());
    state.counters["construct_ms"] = construct_total / its;
    state.counters["removed_off_clock"] = removed_total / its;
}
BENCHMARK(BM_StartWithExpiredFiles)->Arg(10)->Arg(10000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelko::bench
