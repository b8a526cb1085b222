#pragma once
// What keeps a storm of log lines from filling the disk: repeats folded into one line and a
// count, and a ceiling on the bytes one log file takes, past which only warnings and errors go in
// up to a reserve. The numbers are the log policy's; this layer only applies what it is handed.
//
// Threads: the sink locks itself; any thread may log through it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>

namespace pelko {

using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

struct LogLimits {
    // Repeats of one line that come within this time of its first are folded; zero: none are.
    std::chrono::steady_clock::duration fold_window{};
    // The bytes past which the log file takes only WARNING and above; zero: no ceiling.
    std::uintmax_t max_file_bytes = 0;
    // How many bytes past the ceiling those still take; the last quarter only CRITICAL.
    std::uintmax_t reserve_bytes = 0;
    // Elapsed time for the folding; empty: the steady clock.
    MonotonicNow clock;
};

// A line's text with its numbers masked ("#"): every run of digits but one inside a name, that is
// with a letter or "_" on both sides, or a "." that leads to one (a file name, a date in it, an
// id). A number standing alone or with its unit ("5s", "12%") is masked; a broker error keeps its
// code ("Error 162").
std::string log_fold_text(std::string_view text);

// The logger, level and masked text: lines that differ only in their numbers (counts, prices,
// request ids) fold together, lines about different files do not. A broker error ("Error <code>,
// reqId ...") is known by its code alone, whatever follows.
std::string log_fold_key(std::string_view logger, spdlog::level::level_enum level, std::string_view text);

// "(repeated N times in the last W s: <the counted line's masked text, cut at 80 characters>)".
std::string repeated_line_text(std::size_t repeats, std::chrono::steady_clock::duration window,
                               std::string_view counted_text);

// Passes each line on to its sinks, but a line whose fold key was passed on less than the window
// ago is only counted (a line of punctuation alone, a separator, and a "Rows not saved - " line,
// which names lost rows' times, always pass). When the window has closed (seen at the next line
// or flush), the count goes out as one line of the same logger and level. finish() sends every
// count still open.
class RepeatFoldSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    RepeatFoldSink(std::vector<spdlog::sink_ptr> sinks, std::chrono::steady_clock::duration window,
                   MonotonicNow clock = {});
    void finish();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    struct Window {
        std::chrono::steady_clock::time_point opened;
        std::string logger;
        std::string text;  // the line that opened the window, named by its count
        spdlog::level::level_enum level;
        std::size_t repeats = 0;
        spdlog::log_clock::time_point last_repeat;
    };
    std::chrono::steady_clock::time_point _now() const;
    void _pass_on(const spdlog::details::log_msg& msg);
    // Sends the counts of the windows closed by `now` (every one when `all`) and forgets them.
    void _close_windows(std::chrono::steady_clock::time_point now, bool all);

    std::vector<spdlog::sink_ptr> _sinks;
    std::chrono::steady_clock::duration _window;
    MonotonicNow _clock;
    std::map<std::string, Window> _open;
};

}  // namespace pelko
