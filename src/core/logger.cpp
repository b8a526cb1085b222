#include "core/logger.h"

#include <mutex>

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
// must not land ahead of lines still sitting in a buffer.
class LineFlushedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit LineFlushedFileSink(const std::string& path) { _file.open(path, false); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        _file.write(formatted);
        _file.flush();
    }
    void flush_() override { _file.flush(); }

private:
    spdlog::details::file_helper _file;
};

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

bool setup_logging(const std::string& file_path, spdlog::level::level_enum file_level, bool console) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file_sink) s.fanout->remove_sink(s.file_sink);
    if (s.console_sink) s.fanout->remove_sink(s.console_sink);
    s.file_sink.reset();
    s.console_sink.reset();
    bool ok = true;
    if (!file_path.empty()) {
        try {
            auto sink = std::make_shared<LineFlushedFileSink>(file_path);
            sink->set_formatter(make_log_formatter(FILE_LOG_PATTERN));
            sink->set_level(file_level);
            s.file_sink = sink;
            s.fanout->add_sink(sink);
        } catch (const spdlog::spdlog_ex&) {
            ok = false;
        }
    }
    if (console) {
        auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
        sink->set_formatter(make_log_formatter(CONSOLE_LOG_PATTERN));
        sink->set_level(spdlog::level::warn);
        s.console_sink = sink;
        s.fanout->add_sink(sink);
    }
    return ok;
}

void add_log_sink(std::shared_ptr<spdlog::sinks::sink> sink) { state().fanout->add_sink(std::move(sink)); }

void remove_log_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) { state().fanout->remove_sink(sink); }

void flush_logs() { state().fanout->flush(); }

void shutdown_logging() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.fanout->flush();
    if (s.file_sink) s.fanout->remove_sink(s.file_sink);
    if (s.console_sink) s.fanout->remove_sink(s.console_sink);
    s.file_sink.reset();
    s.console_sink.reset();
}

}  // namespace pelko
