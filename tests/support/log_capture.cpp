/*
 * Keeps a copy of each log line that reaches its sink, so tests can search them. The constructor
 * adds the sink to the program's logging and the destructor removes it. Every query works on a
 * snapshot taken under the sink's lock, so other threads may go on logging meanwhile.
 */
#include "support/log_capture.h"

#include "core/logger.h"

namespace pelko::test {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<CapturedLine> snapshot() {
        std::lock_guard lock(mutex_);
        return _lines;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        _lines.clear();
    }

protected:
    // spdlog's base_sink calls this with mutex_ already held, so locking it here would deadlock.
    // The message only points into buffers of the current call, hence the string copies.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        _lines.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()),
                          std::string(level_name(msg.level)),
                          std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<CapturedLine> _lines;
};

LogCapture::LogCapture() : _sink(std::make_shared<Sink>()) {
    // The sink itself drops no level; what a logger filters out beforehand still never arrives.
    _sink->set_level(spdlog::level::trace);
    add_log_sink(_sink);
}

LogCapture::~LogCapture() { remove_log_sink(_sink); }

std::vector<CapturedLine> LogCapture::lines() const { return _sink->snapshot(); }

bool LogCapture::contains(const std::string& text, const std::string& level) const {
    for (const auto& l : _sink->snapshot())
        if (l.message.find(text) != std::string::npos && (level.empty() || l.level == level)) return true;
    return false;
}

int LogCapture::count(const std::string& text) const {
    int n = 0;
    for (const auto& l : _sink->snapshot())
        if (l.message.find(text) != std::string::npos) ++n;
    return n;
}

void LogCapture::clear() { _sink->reset(); }

std::string LogCapture::dump() const {
    std::string out;
    for (const auto& l : _sink->snapshot()) out += l.level + " " + l.logger + ": " + l.message + "\n";
    return out;
}

}  // namespace pelko::test
