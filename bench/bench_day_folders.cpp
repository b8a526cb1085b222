// Years of recordings in one history folder: hard links of one recorded day under the names of
// three instruments, both feeds and as many past days as it takes. What the GUI thread spends on
// them: one Settings opening (the first and the next, once the first's rows are in), and the start
// (the store's construction and choice of its start-up file, then the Settings dialog built as the
// window builds it on its first idle turn, up to the turn that finds nothing left to do), and
// Delete ALL's longest stall of the GUI thread from Yes to the result box.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <date/date.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include "config/config_manager.h"
#include "data/history_files.h"
#include "data/history_manager.h"
#include "data/history_probe.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/dialogs/settings_dialog_probe.h"
#include "gui_bench_support.h"
#include "managers/compute_pool.h"
#include "support/history_fixtures.h"

namespace pelko::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* INSTRUMENTS[] = {"SPX", "NDX", "RUT"};
constexpr const char* FEEDS[] = {"ibkr", "gexbot"};

// The recorded day every name links to: the shipped sample day when the build has one, else a
// generated day of 60 rows over 40 strikes.
const fs::path& recorded_day() {
    static const fs::path day = [] {
        const fs::path d = bench_dir() / "day_folders_source";
        fs::create_directories(d);
        const fs::path file = d / "recorded.db";
        const fs::path shipped = PELKO_SAMPLE_DAY;
        std::error_code ec;
        if (fs::exists(shipped, ec)) {
            fs::copy_file(shipped, file, fs::copy_options::overwrite_existing);
        } else {
            std::vector<double> strikes;
            for (int i = 0; i < 40; ++i) strikes.push_back(5900.0 + 5.0 * i);
            test::make_day_file(file, test::DaySpec{}.with_rows(60).with_strikes(strikes).with_feed("ibkr"));
        }
        return file;
    }();
    return day;
}

// `n` day files in `dir`: each instrument and feed in turn, one day further back at each round.
void link_days(const fs::path& dir, int n) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path& source = recorded_day();
    const date::sys_days newest = date::year{2026} / date::month{1} / date::day{7};
    constexpr int PAIRS = static_cast<int>(std::size(INSTRUMENTS) * std::size(FEEDS));
    for (int i = 0; i < n; ++i) {
        const int pair = i % PAIRS;
        const TradingDay day{newest - date::days{i / PAIRS}};
        const std::string name = history_files::make_filename(
            INSTRUMENTS[pair / std::size(FEEDS)], history_files::sanitize_feed(FEEDS[pair % std::size(FEEDS)]), day);
        fs::create_hard_link(source, dir / name);
    }
}

// `n` day files, made once.
const fs::path& day_folder(int n) {
    static std::map<int, fs::path> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    const fs::path dir = bench_dir() / ("day_folder_" + std::to_string(n));
    link_days(dir, n);
    return made.emplace(n, dir).first->second;
}

std::unique_ptr<SettingsDialog> settings_dialog(HistoryManager& store) {
    SettingsDialogOptions o;
    o.seam = {};
    o.history = [&store] { return &store; };
    return std::make_unique<SettingsDialog>(nullptr, std::move(o));
}

// The Qt queue and the file pool until both are idle; off the clock.
void settle() {
    wait_for_pool_jobs(60000);
    QCoreApplication::processEvents();
}

// Until the list shows its `rows` sessions; off the clock.
void settle(SettingsDialog& dialog, int rows) {
    QListWidget* list = detail::SettingsDialogProbe::sessions_list(dialog);
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while (list->count() != rows || !list->item(0) || list->item(0)->data(Qt::UserRole).toString().isEmpty()) {
        if (Clock::now() > give_up) break;
        wait_for_pool_jobs(10);
        QCoreApplication::processEvents();
    }
}

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The GUI thread's share of one Settings opening: the first of a new dialog, and the next once
// the first's rows are in. The time reported is the first's; both are counters.
void BM_SessionListRefresh(benchmark::State& state) {
    ensure_gui();
    config_manager().HISTORY_SETTINGS.put("retention_days", 0);  // the start-up keeps every day
    const int n = static_cast<int>(state.range(0));
    const fs::path& dir = day_folder(n);
    auto store = std::make_unique<HistoryManager>(dir, "SPX", std::nullopt, "ibkr");
    double first_total = 0, second_total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dialog = settings_dialog(*store);
        settle();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        dialog->prepare_for_show();
        const double first = ms_since(t0);
        state.PauseTiming();
        settle(*dialog, n);
        dialog->reject();
        state.ResumeTiming();
        const auto t1 = Clock::now();
        dialog->prepare_for_show();
        const double second = ms_since(t1);
        state.PauseTiming();
        settle(*dialog, n);
        dialog->reject();
        dialog.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        state.SetIterationTime(first / 1000.0);
        first_total += first;
        second_total += second;
    }
    const double its = static_cast<double>(state.iterations());
    state.counters["first_ms"] = first_total / its;
    state.counters["second_ms"] = second_total / its;
    store.reset();
}
BENCHMARK(BM_SessionListRefresh)->Arg(10)->Arg(3000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The GUI thread from the store's construction (its start-up file chosen and opened) through the
// Settings dialog's build on the window's first idle turn, up to the turn that finds the queue
// empty.
void BM_StartupDayFiles(benchmark::State& state) {
    ensure_gui();
    config_manager().HISTORY_SETTINGS.put("retention_days", 0);
    const fs::path& dir = day_folder(static_cast<int>(state.range(0)));
    double choose_total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto store = std::make_unique<HistoryManager>(dir, "SPX", std::nullopt, "ibkr");
        const double chosen = ms_since(t0);
        auto dialog = settings_dialog(*store);
        QCoreApplication::processEvents();
        state.SetIterationTime(ms_since(t0) / 1000.0);
        choose_total += chosen;
        state.PauseTiming();
        benchmark::DoNotOptimize(store->current_file());
        settle();
        dialog.reset();
        store.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["start_file_ms"] = choose_total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartupDayFiles)->Arg(10)->Arg(3000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Delete ALL over `n` day files, from the Yes to the result box: the longest the GUI thread
// spends in one go (the click's own share after the Yes, then each turn of its queue while the
// files move on the file pool, the re-read and the box included), the newest SPX day kept as the
// one being recorded. The bin is the benchmark's own:
// each piece is renamed into it beside an info file of its own, as a desktop bin keeps them.
void BM_DeleteAllGuiStall(benchmark::State& state) {
    ensure_gui();
    config_manager().HISTORY_SETTINGS.put("retention_days", 0);
    const int n = static_cast<int>(state.range(0));
    const fs::path dir = bench_dir() / ("delete_all_" + std::to_string(n));
    const fs::path bin = bench_dir() / ("delete_all_bin_" + std::to_string(n));
    double worst_total = 0, click_total = 0, whole_total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        link_days(dir, n);
        fs::remove_all(bin);
        fs::create_directories(bin / "files");
        fs::create_directories(bin / "info");
        auto store = std::make_unique<HistoryManager>(dir, "SPX", std::nullopt, "ibkr");
        detail::HistoryProbe::set_move_to_trash(*store, [bin](const fs::path& f) -> std::optional<fs::path> {
            const fs::path to = bin / "files" / f.filename();
            std::ofstream(bin / "info" / (f.filename().string() + ".trashinfo")) << "[Trash Info]\nPath=" << f.string() << "\n";
            std::error_code ec;
            fs::rename(f, to, ec);
            if (ec) return std::nullopt;
            return to;
        });
        Clock::time_point yes_at{};
        bool boxed = false;
        SettingsDialogOptions o;
        o.seam = {};
        o.seam.message = [&](QWidget*, const MessageRequest& r) {
            if (r.title == "Delete all sessions?") {
                yes_at = Clock::now();
                return QMessageBox::Yes;
            }
            boxed = true;
            return QMessageBox::Ok;
        };
        o.history = [&store] { return store.get(); };
        const fs::path recording =
            dir / history_files::make_filename("SPX", history_files::sanitize_feed("ibkr"),
                                               TradingDay{date::year{2026} / date::month{1} / date::day{7}});
        o.recording_file = [recording] { return std::optional<fs::path>(recording); };
        auto dialog = std::make_unique<SettingsDialog>(nullptr, std::move(o));
        dialog->prepare_for_show();
        settle(*dialog, n);
        state.ResumeTiming();
        detail::SettingsDialogProbe::delete_all_btn(*dialog)->click();
        const auto clicked = Clock::now();
        double worst = ms_since(yes_at);
        const double click = worst;
        const auto give_up = clicked + std::chrono::seconds(120);
        while (!boxed && Clock::now() < give_up) {
            const auto t = Clock::now();
            QCoreApplication::processEvents();
            worst = std::max(worst, ms_since(t));
        }
        const double whole = ms_since(yes_at);
        state.SetIterationTime(worst / 1000.0);
        state.PauseTiming();
        if (!boxed) state.SkipWithError("no result box");
        worst_total += worst;
        click_total += click;
        whole_total += whole;
        settle();
        dialog.reset();
        store.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const double its = static_cast<double>(state.iterations());
    state.counters["longest_stall_ms"] = worst_total / its;
    state.counters["click_ms"] = click_total / its;
    state.counters["yes_to_box_ms"] = whole_total / its;
}
BENCHMARK(BM_DeleteAllGuiStall)->Arg(10)->Arg(3000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelko::bench
