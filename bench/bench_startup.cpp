// The real program's start on the shipped day: process start (the monotonic clock read before the
// program is spawned) to the end of the first paint of a chart showing the day, under the
// offscreen platform, with the day already filed in a fresh data folder. The preloaded test
// library then steps the scrubber through every position, one render each, and reports the
// process's resident memory (VmRSS) and its peak (VmHWM); the log gives the time spent building
// the main window. The window is shown no sooner than the splash's 3 s readability floor:
// after_floor_ms is the first paint counted from that show, what the program itself adds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gui_bench_support.h"

extern char** environ;

namespace pelko::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* REPORT_PREFIX = "pelko-e2e-report:";
constexpr const char* REPORT_KEYS[] = {"first_paint_end_ns", "positions", "unrendered", "stepping_ms", "rss_kb",
                                       "hwm_kb"};
// The name the demo's rename gives the shipped day: the instrument's own day file.
constexpr const char* FILED_SAMPLE = "SPX_Pelko_IBKR_14032025_sample.db";

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The key=value pairs of the driver's report line; empty when it wrote none.
// A figure of the report or the log, read with a point whatever the locale; none when the whole
// text is no number.
std::optional<double> figure(const std::string& text) {
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::map<std::string, double> parse_report(const std::string& err) {
    std::map<std::string, double> values;
    const auto at = err.find(REPORT_PREFIX);
    if (at == std::string::npos) return values;
    const auto begin = at + std::string(REPORT_PREFIX).size();
    const auto end = err.find('\n', begin);
    std::istringstream line(err.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    std::string pair;
    while (line >> pair) {
        const auto eq = pair.find('=');
        if (eq == std::string::npos) continue;
        // Not a figure: left out.
        if (const auto v = figure(pair.substr(eq + 1))) values[pair.substr(0, eq)] = *v;
    }
    return values;
}

// The program's environment: this one's, with the overrides.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string key = entry.substr(0, entry.find('='));
        // No display, and no session bus: the run never reaches the user's own keyring.
        if (key == "DISPLAY" || key == "WAYLAND_DISPLAY" || key == "DBUS_SESSION_BUS_ADDRESS" ||
            overrides.count(key) != 0)
            continue;
        env.push_back(entry);
    }
    for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
    return env;
}

long long monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BM_StartupSampleDay(benchmark::State& state) {
    for (auto _ : state) {
        const fs::path run = bench_dir() / "startup_sample_day";
        fs::remove_all(run);
        const fs::path data = run / "data";
        const fs::path config = run / "config";
        fs::create_directories(data / "historical_data");
        fs::create_directories(config);
        fs::copy_file(PELKO_SAMPLE_DAY, data / "historical_data" / FILED_SAMPLE);
        const fs::path err_file = run / "stderr.txt";

        const std::vector<std::string> env = child_environment({
            {"QT_QPA_PLATFORM", "offscreen"},
            {"TL_PELKO_DATA_DIR", data.string()},
            {"TL_PELKO_CONFIG_DIR", config.string()},
            {"TL_PELKO_SAMPLE_URL", "http://127.0.0.1:1/none.db"},
            {"TL_PELKO_VERSIONS_URL", "http://127.0.0.1:1/versions"},
            {"TL_PELKO_TELEMETRY_URL", "http://127.0.0.1:1/ping"},
            {"LD_PRELOAD", PELKO_E2E_DRIVER},
            {"PELKO_E2E_MODE", "bench"},
            {"PELKO_E2E_TIMEOUT_S", "900"},
        });
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        std::string program = PELKO_APP_BINARY;
        char* argv[] = {program.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const long long started_ns = monotonic_ns();
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("the program could not be started");
            return;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);

        const std::string err = read_all(err_file);
        const auto report = parse_report(err);
        const bool complete = std::all_of(std::begin(REPORT_KEYS), std::end(REPORT_KEYS),
                                          [&report](const char* key) { return report.count(key) != 0; });
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !complete) {
            state.SkipWithError(("the program did not report: " + err.substr(0, 2000)).c_str());
            return;
        }
        const double first_paint_s = (report.at("first_paint_end_ns") - static_cast<double>(started_ns)) / 1e9;
        state.SetIterationTime(first_paint_s);
        state.counters["first_paint_ms"] = first_paint_s * 1000.0;
        if (report.count("window_shown_ns") != 0 && report.at("window_shown_ns") > 0)
            state.counters["after_floor_ms"] = (report.at("first_paint_end_ns") - report.at("window_shown_ns")) / 1e6;
        state.counters["rss_MB"] = report.at("rss_kb") / 1024.0;
        state.counters["hwm_MB"] = report.at("hwm_kb") / 1024.0;
        state.counters["positions"] = report.at("positions");
        state.counters["unrendered"] = report.at("unrendered");
        state.counters["step_ms"] = report.at("stepping_ms") / std::max(1.0, report.at("positions"));

        std::string log;
        if (fs::is_directory(data / "logs"))
            for (const auto& entry : fs::directory_iterator(data / "logs")) log += read_all(entry.path());
        std::smatch built;
        if (std::regex_search(log, built, std::regex(R"(\[CREATE\] Main window built in (\d+) ms)")))
            state.counters["main_window_ms"] = figure(built[1].str()).value_or(0.0);
        fs::remove_all(run);
    }
}
BENCHMARK(BM_StartupSampleDay)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelko::bench
