#include "core/log_limits.h"

#include <cctype>

#include <fmt/format.h>

namespace pelko {
namespace {

// Past this many different lines at once, new ones pass unfolded: the table itself stays small.
constexpr std::size_t MAX_OPEN_WINDOWS = 1024;

constexpr std::string_view BROKER_ERROR_PREFIX = "Error ";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A rule of dashes or equals signs (the banner's) says nothing that could storm: never folded.
bool is_separator(std::string_view text) {
    for (unsigned char c : text) {
        if (std::isalnum(c)) return false;
    }
    return true;
}

}  // namespace

std::string log_fold_key(std::string_view logger, spdlog::level::level_enum level, std::string_view text) {
    std::string key(logger);
    key += '\x1f';
    key += static_cast<char>('0' + static_cast<int>(level));
    key += '\x1f';
    if (text.substr(0, BROKER_ERROR_PREFIX.size()) == BROKER_ERROR_PREFIX) {
        std::size_t end = BROKER_ERROR_PREFIX.size();
        while (end < text.size() && is_digit(text[end])) ++end;
        if (end > BROKER_ERROR_PREFIX.size()) {
            key += text.substr(0, end);
            return key;
        }
    }
    bool in_number = false;
    for (char c : text) {
        if (is_digit(c)) {
            if (!in_number) key += '#';
            in_number = true;
        } else {
            key += c;
            in_number = false;
        }
    }
    return key;
}

std::string repeated_line_text(std::size_t repeats, std::chrono::steady_clock::duration window) {
    return fmt::format("(repeated {} times in the last {} s)", repeats,
                       std::chrono::duration_cast<std::chrono::seconds>(window).count());
}

RepeatFoldSink::RepeatFoldSink(std::vector<spdlog::sink_ptr> sinks, std::chrono::steady_clock::duration window,
                               MonotonicNow clock)
    : _sinks(std::move(sinks)), _window(window), _clock(std::move(clock)) {}

std::chrono::steady_clock::time_point RepeatFoldSink::_now() const {
    return _clock ? _clock() : std::chrono::steady_clock::now();
}

void RepeatFoldSink::_pass_on(const spdlog::details::log_msg& msg) {
    for (const auto& s : _sinks) {
        if (s->should_log(msg.level)) s->log(msg);
    }
}

void RepeatFoldSink::_close_windows(std::chrono::steady_clock::time_point now, bool all) {
    for (auto it = _open.begin(); it != _open.end();) {
        Window& w = it->second;
        if (!all && now - w.opened < _window) {
            ++it;
            continue;
        }
        if (w.repeats > 0) {
            const std::string text = repeated_line_text(w.repeats, _window);
            spdlog::details::log_msg summary(w.last_repeat, spdlog::source_loc{}, w.logger, w.level, text);
            _pass_on(summary);
        }
        it = _open.erase(it);
    }
}

void RepeatFoldSink::sink_it_(const spdlog::details::log_msg& msg) {
    const auto now = _now();
    _close_windows(now, false);
    const std::string_view logger(msg.logger_name.data(), msg.logger_name.size());
    const std::string_view text(msg.payload.data(), msg.payload.size());
    if (is_separator(text)) {
        _pass_on(msg);
        return;
    }
    std::string key = log_fold_key(logger, msg.level, text);
    if (auto it = _open.find(key); it != _open.end()) {
        ++it->second.repeats;
        it->second.last_repeat = msg.time;
        return;
    }
    if (_open.size() < MAX_OPEN_WINDOWS) _open.emplace(std::move(key), Window{now, std::string(logger), msg.level, 0, {}});
    _pass_on(msg);
}

void RepeatFoldSink::flush_() {
    _close_windows(_now(), false);
    for (const auto& s : _sinks) s->flush();
}

void RepeatFoldSink::finish() {
    std::lock_guard lock(mutex_);
    _close_windows(_now(), true);
    for (const auto& s : _sinks) s->flush();
}

}  // namespace pelko
