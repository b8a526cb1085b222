#include "core/logger.h"

#include <mutex>
#include <vector>

#include <fmt/format.h>

#include <spdlog/details/file_helper.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace pelko {
namespace {

struct LogState {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> fanout = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::shared_ptr<spdlog::sinks::sink> file_sink;
    std::shared_ptr<spdlog::sinks::sink> console_sink;
    std::shared_ptr<RepeatFoldSink> fold_sink;  // in front of both when repeats are folded
};

LogState& state() {
    static LogState* s = new LogState();  // never destroyed: loggers may log during static teardown
    return *s;
}

class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    explicit LevelFlag(bool padded) : _padded(padded) {}
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
        if (_padded) {
            for (size_t i = name.size(); i < 8; ++i) dest.push_back(' ');
        }
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>(_padded);
    }

private:
    bool _padded;
};

// The day's file takes every line at once: a crash dump written straight into the file after it
// must not land ahead of lines still sitting in a buffer. With a ceiling, the first line that would
// cross it is preceded by one WARNING that says so; from there on only WARNING and above go in,
// until the reserve past the ceiling is used up. The reserve's last quarter takes only CRITICAL,
// so a fatal report always fits. A file that starts past the ceiling (an earlier run of the day
// filled it) goes on the same way.
class LineFlushedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    LineFlushedFileSink(const std::string& path, std::uintmax_t max_bytes, std::uintmax_t reserve_bytes)
        : _max_bytes(max_bytes), _reserve_bytes(reserve_bytes) {
        _file.open(path, false);
        _written = _file.size();
        _past_ceiling = _max_bytes > 0 && _written >= _max_bytes;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        if (!_past_ceiling && _max_bytes > 0 && _written + formatted.size() > _max_bytes) {
            _past_ceiling = true;
            const std::string text =
                fmt::format("[LOG] The log file has reached {} MB: only warnings and errors are written to it from here on",
                            _max_bytes / (1024 * 1024));
            const spdlog::details::log_msg note(msg.time, spdlog::source_loc{}, LOGGER_NAME, spdlog::level::warn, text);
            spdlog::memory_buf_t line;
            formatter_->format(note, line);
            _write(line);
        }
        if (_past_ceiling) {
            if (msg.level < spdlog::level::warn) return;
            const std::uintmax_t room =
                msg.level >= spdlog::level::critical ? _reserve_bytes : _reserve_bytes - _reserve_bytes / 4;
            if (_written + formatted.size() > _max_bytes + room) return;
        }
        _write(formatted);
    }
    void flush_() override { _file.flush(); }

private:
    void _write(const spdlog::memory_buf_t& line) {
        _file.write(line);
        _file.flush();
        _written += line.size();
    }

    static constexpr const char* LOGGER_NAME = "core.logger";
    spdlog::details::file_helper _file;
    std::uintmax_t _max_bytes;
    std::uintmax_t _reserve_bytes;
    std::uintmax_t _written = 0;
    bool _past_ceiling = false;
};

// Takes the file and console sinks out of the fan-out; the caller holds the state's lock.
void drop_output_sinks(LogState& s) {
    if (s.fold_sink) {
        s.fold_sink->finish();
        s.fanout->remove_sink(s.fold_sink);
    }
    if (s.file_sink) s.fanout->remove_sink(s.file_sink);
    if (s.console_sink) s.fanout->remove_sink(s.console_sink);
    s.fold_sink.reset();
    s.file_sink.reset();
    s.console_sink.reset();
}

}  // namespace

std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARNING";
        case spdlog::level::err: return "ERROR";
        case spdlog::level::critical: return "CRITICAL";
        default: return "NOTSET";
    }
}

std::unique_ptr<spdlog::formatter> make_log_formatter(const std::string& pattern) {
    auto f = std::make_unique<spdlog::pattern_formatter>();
    f->add_flag<LevelFlag>('*', true).add_flag<LevelFlag>('#', false).set_pattern(pattern);
    return f;
}

Logger get_logger(std::string_view name) {
    std::string key(name);
    if (auto existing = spdlog::get(key)) return existing;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (auto existing = spdlog::get(key)) return existing;
    auto logger = std::make_shared<spdlog::logger>(key, s.fanout);
    logger->set_level(spdlog::level::debug);
    logger->flush_on(spdlog::level::warn);
    spdlog::register_logger(logger);
    return logger;
}

bool setup_logging(const std::string& file_path, spdlog::level::level_enum file_level, bool console,
                   const LogLimits& limits) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    drop_output_sinks(s);
    bool ok = true;
    std::vector<spdlog::sink_ptr> outputs;
    if (!file_path.empty()) {
        try {
            auto sink = std::make_shared<LineFlushedFileSink>(file_path, limits.max_file_bytes, limits.reserve_bytes);
            sink->set_formatter(make_log_formatter(FILE_LOG_PATTERN));
            sink->set_level(file_level);
            s.file_sink = sink;
            outputs.push_back(sink);
        } catch (const spdlog::spdlog_ex&) {
            ok = false;
        }
    }
    if (console) {
        auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
        sink->set_formatter(make_log_formatter(CONSOLE_LOG_PATTERN));
        sink->set_level(spdlog::level::warn);
        s.console_sink = sink;
        outputs.push_back(sink);
    }
    if (limits.fold_window > std::chrono::steady_clock::duration::zero() && !outputs.empty()) {
        s.fold_sink = std::make_shared<RepeatFoldSink>(outputs, limits.fold_window, limits.clock);
        s.fanout->add_sink(s.fold_sink);
    } else {
        for (auto& sink : outputs) s.fanout->add_sink(sink);
    }
    return ok;
}

void add_log_sink(std::shared_ptr<spdlog::sinks::sink> sink) { state().fanout->add_sink(std::move(sink)); }

void remove_log_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) { state().fanout->remove_sink(sink); }

void flush_logs() {
    auto& s = state();
    std::shared_ptr<RepeatFoldSink> fold;
    {
        std::lock_guard lock(s.mutex);
        fold = s.fold_sink;
    }
    // On the way out nothing more may come to close a count: it is written now.
    if (fold) fold->finish();
    s.fanout->flush();
}

void shutdown_logging() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.fanout->flush();
    drop_output_sinks(s);
}

}  // namespace pelko
