#include "core/log_limits.h"

#include <cctype>
#include <cstddef>

#include <fmt/format.h>

namespace pelko {
namespace {

// Past this many different lines at once, new ones pass unfolded: the table itself stays small.
constexpr std::size_t MAX_OPEN_WINDOWS = 1024;

constexpr std::string_view BROKER_ERROR_PREFIX = "Error ";

// A line that names lost rows by their times tells something of its own each time: folded, those
// times would be in no line.
constexpr std::string_view ROWS_NOT_SAVED = "Rows not saved - ";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A rule of dashes or equals signs (the banner's) says nothing that could storm: never folded.
bool is_separator(std::string_view text) {
    for (unsigned char c : text) {
        if (std::isalnum(c)) return false;
    }
    return true;
}

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Whether the run of digits text[begin, end) lies inside a name: a letter or "_" on both sides,
// or a "." with one beyond it (a file's extension). A decimal point or the end of a sentence glues
// nothing.
bool inside_a_name(std::string_view text, std::size_t begin, std::size_t end) {
    const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    const bool before = begin > 0 && (is_name_char(at(begin - 1)) ||
                                      (at(begin - 1) == '.' && begin > 1 && is_name_char(at(begin - 2))));
    const bool after = is_name_char(at(end)) || (at(end) == '.' && is_name_char(at(end + 1)));
    return before && after;
}

// The text of a broker error's code ("Error 162"), or empty when the text is none.
std::string_view broker_error_code(std::string_view text) {
    if (text.substr(0, BROKER_ERROR_PREFIX.size()) != BROKER_ERROR_PREFIX) return {};
    std::size_t end = BROKER_ERROR_PREFIX.size();
    while (end < text.size() && is_digit(text[end])) ++end;
    return end > BROKER_ERROR_PREFIX.size() ? text.substr(0, end) : std::string_view{};
}

constexpr std::size_t COUNTED_TEXT_CHARS = 80;

// The first `n` characters of UTF-8 text (a character is never cut in two).
std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars++ == n) return text.substr(0, i);
    }
    return text;
}

}  // namespace

std::string log_fold_text(std::string_view text) {
    const std::string_view code = broker_error_code(text);
    std::string out(code);
    for (std::size_t i = code.size(); i < text.size();) {
        if (!is_digit(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end])) ++end;
        if (inside_a_name(text, i, end)) {
            out.append(text.substr(i, end - i));
        } else {
            out += '#';
        }
        i = end;
    }
    return out;
}

std::string log_fold_key(std::string_view logger, spdlog::level::level_enum level, std::string_view text) {
    std::string key(logger);
    key += '\x1f';
    key += static_cast<char>('0' + static_cast<int>(level));
    key += '\x1f';
    const std::string_view code = broker_error_code(text);
    key += code.empty() ? log_fold_text(text) : std::string(code);
    return key;
}

std::string repeated_line_text(std::size_t repeats, std::chrono::steady_clock::duration window,
                               std::string_view counted_text) {
    return fmt::format("(repeated {} times in the last {} s: {})", repeats,
                       std::chrono::duration_cast<std::chrono::seconds>(window).count(),
                       first_chars(log_fold_text(counted_text), COUNTED_TEXT_CHARS));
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
            const std::string text = repeated_line_text(w.repeats, _window, w.text);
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
    if (is_separator(text) || text.find(ROWS_NOT_SAVED) != std::string_view::npos) {
        _pass_on(msg);
        return;
    }
    std::string key = log_fold_key(logger, msg.level, text);
    if (auto it = _open.find(key); it != _open.end()) {
        ++it->second.repeats;
        it->second.last_repeat = msg.time;
        return;
    }
    if (_open.size() < MAX_OPEN_WINDOWS)
        _open.emplace(std::move(key), Window{now, std::string(logger), std::string(text), msg.level, 0, {}});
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
