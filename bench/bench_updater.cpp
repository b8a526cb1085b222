// The installer download streamed from the loopback fake, and the newest-version pick over a
// long version list.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench_memory.h"
#include "managers/download_worker.h"
#include "managers/update_checker.h"
#include "support/fake_http_server.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

// Runs a real DownloadWorker against an in-process HTTP server, and newest_version() over a
// made-up list. The verifier stub accepts whatever file it is given, so the download can finish
// without a signed installer. Around each download a second thread samples resident memory, and
// timing is paused for setup, checks and cleanup.
class AlwaysValid final : public InstallerVerifier {
public:
    std::string verify(const fs::path&) override { return SIGNATURE_VALID; }
};

// Both the size served and the size expected on disk. It is large enough that holding the whole
// body in memory would show as about 256 MiB of growth.
constexpr std::uint64_t STREAM_BYTES = 256ull * 1024ull * 1024ull;

void BM_DownloadWorkerStream(benchmark::State& state) {
    test::FakeHttpServer server;
    server.stream("/Tallmere-Pelko-Setup.exe", test::StreamedBody{STREAM_BYTES, 65536});
    // The process id keeps runs going on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("pelko_bench_download_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    double peak_growth = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dest = dir / "Tallmere-Pelko-Setup-00000000.exe";
        // A file left from an earlier pass could otherwise meet the size check; removing a missing
        // file is not an error.
        fs::remove(dest);
        DownloadWorker::Options o;
        o.verifier = std::make_shared<AlwaysValid>();
        o.ca_file = fs::path();
        DownloadWorker worker(server.base_url() + "/Tallmere-Pelko-Setup.exe", dest, o);
        const double before = bench::resident_bytes();
        std::atomic<bool> sampling{true};
        // Starts at the baseline, so growth cannot come out negative.
        std::atomic<double> peak{before};
        // The lambda holds references to locals of this pass, so the thread must be joined before
        // they go out of scope. It alone writes peak once running, so a separate load and store
        // suffice.
        std::thread sampler([&] {
            while (sampling.load()) {
                const double now = bench::resident_bytes();
                if (now > peak.load()) peak.store(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        state.ResumeTiming();
        worker.start();
        worker.wait();
        state.PauseTiming();
        sampling.store(false);
        // Joined before peak is read, so the last sample is counted.
        sampler.join();
        peak_growth = std::max(peak_growth, peak.load() - before);
        if (fs::file_size(dest) != STREAM_BYTES) state.SkipWithError("the file is incomplete");
        fs::remove(dest);
        // The timer must be running again when the pass ends, since the next one begins by pausing
        // it.
        state.ResumeTiming();
    }
    fs::remove_all(dir);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * STREAM_BYTES));
    state.counters["rss_growth_MiB"] = peak_growth / (1024.0 * 1024.0);
}
// The calling thread mostly waits on the worker, so wall time is reported rather than its CPU
// time. Three iterations move 768 MiB.
BENCHMARK(BM_DownloadWorkerStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UpdateNewestVersion(benchmark::State& state) {
    VersionList list;
    for (int i = 0; i < 1000; ++i) {
        // The kinds a real list holds: plain numbers, a prefix and release word, a suffix, and junk.
        switch (i % 4) {
        // Examples of the four kinds: 996 gives 9.96.0, 997 gives v9.7 Beta, 998 gives 998.1-rc2,
        // and the rest alternate between a JSON number (3) and the word build (7).
        case 0: list.emplace_back(std::to_string(i / 100) + "." + std::to_string(i % 100) + ".0"); break;
        case 1: list.emplace_back("v" + std::to_string(i / 100) + "." + std::to_string(i % 10) + " Beta"); break;
        case 2: list.emplace_back(std::to_string(i) + ".1-rc" + std::to_string(i % 3)); break;
        default: list.emplace_back(i % 8 == 3 ? nlohmann::ordered_json(i) : nlohmann::ordered_json("build")); break;
        }
    }
    // Wrapped once here so that copying 1,000 entries stays out of the loop.
    const std::optional<VersionList> versions = list;
    for (auto _ : state) benchmark::DoNotOptimize(newest_version(versions));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_UpdateNewestVersion)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
