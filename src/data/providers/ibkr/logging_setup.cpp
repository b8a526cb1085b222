/*
 * Puts a filter in front of the sinks of the client's log channels, so that a message is tested
 * against the harmless texts before a sink writes it. Set-up leaves the first channel's sinks
 * alone, swaps those of each other channel for one filter that forwards to them, and then raises
 * the levels. A channel that already holds a filter is skipped, so repeated calls do not stack
 * filters.
 */
#include "data/providers/ibkr/logging_setup.h"

#include <memory>
#include <vector>

#include <spdlog/sinks/sink.h>

#include "core/logger.h"

namespace pelko {
namespace {

// Sits in front of a channel's own sinks and passes on what the filter keeps.
class NoiseFilterSink final : public spdlog::sinks::sink {
public:
    explicit NoiseFilterSink(std::vector<spdlog::sink_ptr> inner) : _inner(std::move(inner)) {}

    void log(const spdlog::details::log_msg& msg) override {
        if (!_filter_ibkr_noise(std::string_view(msg.payload.data(), msg.payload.size()))) return;
        for (const auto& s : _inner) {
            // The logger sees only the filter's own level, so each inner sink's level has to be
            // tested here.
            if (s->should_log(msg.level)) s->log(msg);
        }
    }
    void flush() override {
        for (const auto& s : _inner) s->flush();
    }
    void set_pattern(const std::string& pattern) override {
        for (const auto& s : _inner) s->set_pattern(pattern);
    }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        // Each sink owns its formatter, hence one clone per sink.
        for (const auto& s : _inner) s->set_formatter(formatter->clone());
    }

private:
    std::vector<spdlog::sink_ptr> _inner;
};

}  // namespace

bool _filter_ibkr_noise(std::string_view formatted_message) {
    for (std::string_view text : HARMLESS_SUBSTRINGS) {
        if (formatted_message.find(text) != std::string_view::npos) return false;
    }
    return true;
}

void suppress_ibkr_log_noise() {
    for (std::size_t i = 1; i < IB_LOGGERS.size(); ++i) {
        Logger channel = get_logger(IB_LOGGERS[i]);
        auto& sinks = channel->sinks();
        bool filtered = false;
        for (const auto& s : sinks) filtered = filtered || dynamic_cast<NoiseFilterSink*>(s.get()) != nullptr;
        if (filtered) continue;
        // Copies the sink list before the next line replaces it.
        auto wrapped = std::make_shared<NoiseFilterSink>(sinks);
        sinks.assign(1, wrapped);
    }
    for (const char* name : IB_LOGGERS) get_logger(name)->set_level(spdlog::level::err);
}

}  // namespace pelko
