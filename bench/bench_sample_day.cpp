// The demo offer's rename on the day the build ships, and apart from it the structural check the
// download passes before it takes its name.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "gui/dialogs/sample_download.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

const fs::path SHIPPED = PELKO_SAMPLE_DAY;

// The rename uses up the download, so each pass needs a fresh copy. The process id in the folder
// name keeps runs going on at the same time apart, and remove_all clears what an earlier run with
// the same id left.
void BM_RenameSample(benchmark::State& state) {
    if (!fs::exists(SHIPPED)) {
        state.SkipWithError("no shipped sample day: build the pelko_sample_day target");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("pelko_bench_rename_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path download = dir / "Pelko_GEX_Historical_Data_Sample.db";
    fs::path renamed;
    for (auto _ : state) {
        state.PauseTiming();
        // Frees the name the last pass produced, outside the timed part; on the first pass the
        // path is still empty and nothing is removed.
        fs::remove(renamed);
        fs::copy_file(SHIPPED, download, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        renamed = rename_sample_file(download, {dir / "SPX_Pelko_IBKR_09012026.db"});
        benchmark::DoNotOptimize(renamed);
    }
    // Looks at the last pass only. The expected name carries 14032025, not the 09012026 of the
    // path handed in.
    if (renamed.filename() != "SPX_Pelko_IBKR_14032025_sample.db") state.SkipWithError("the sample was not renamed");
    fs::remove_all(dir);
}
BENCHMARK(BM_RenameSample)->Unit(benchmark::kMillisecond);

void BM_SampleQuickCheck(benchmark::State& state) {
    if (!fs::exists(SHIPPED)) {
        state.SkipWithError("no shipped sample day: build the pelko_sample_day target");
        return;
    }
    // Runs on the shipped file in place, without a copy.
    for (auto _ : state) check_sample_file(SHIPPED);
    state.counters["MiB"] = static_cast<double>(fs::file_size(SHIPPED)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SampleQuickCheck)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelko
