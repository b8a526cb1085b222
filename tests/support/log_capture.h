#pragma once
// Collects what the named loggers write while it lives, for asserting on exact messages.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

namespace pelko::test {

struct CapturedLine {
    std::string logger;
    std::string level;  // DEBUG, INFO, WARNING, ERROR, CRITICAL
    std::string message;
};

class LogCapture final {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLine> lines() const;
    // True when some captured message contains `text` (and, if given, has that level).
    bool contains(const std::string& text, const std::string& level = {}) const;
    int count(const std::string& text) const;
    void clear();
    std::string dump() const;

private:
    class Sink;
    std::shared_ptr<Sink> _sink;
};

}  // namespace pelko::test
