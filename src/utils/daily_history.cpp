/*
 * Builds one record of daily closes for an index and its volatility index, joining Yahoo's daily
 * bars with Cboe's published history. The index side is filled first, then a missing last session
 * is rebuilt from minute bars, and only then is the previous close chosen, because that choice
 * reads the last entries of the lists. The volatility side prefers Cboe and takes from Yahoo just
 * the later days, or everything when Cboe gives nothing. Dates and values sit in parallel lists,
 * so each step that adds a date must add its values at the same position. Failed requests end as
 * empty results and log lines rather than exceptions.
 */
#include "utils/daily_history.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <exception>
#include <limits>

#include <fmt/format.h>

#include "core/literal.h"
#include "core/logger.h"
#include "core/market_time.h"
#include "utils/outside_text.h"
#include "utils/text.h"

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;
using date::year_month_day;

// Held for the life of the process: a fetch still running at exit keeps logging into it.
const Logger& log() {
    static const Logger& logger = *new Logger(get_logger("utils.daily_history"));
    return logger;
}

std::string ymd_text(const year_month_day& d) {
    return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                       static_cast<unsigned>(d.day()));
}

// locate_zone throws on an unknown name; here that becomes null, and market_today then falls back
// to the machine's own date.
const date::time_zone* find_zone(std::string_view name) {
    try {
        return date::locate_zone(std::string(name));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// An empty clock means the real time; a set one lets the caller fix what "today" is.
UtcTime now_of(const WallClock& clock) { return clock ? clock() : utc_now(); }

year_month_day local_date(UtcTime now) {
    const std::time_t t = static_cast<std::time_t>(now.unix_seconds());
    std::tm local{};
    localtime_r(&t, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    return make_date(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

// Parsing into an unsigned refuses signs and blanks, and the end check refuses trailing
// characters, so "07" passes while "+7" and "7a" do not.
std::optional<unsigned> digits(std::string_view s, std::size_t min_len, std::size_t max_len) {
    if (s.size() < min_len || s.size() > max_len) return std::nullopt;
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// "%m/%d/%Y": one or two digits of month and day, four of year, a real calendar date.
std::optional<year_month_day> parse_mdy(std::string_view s) {
    const std::size_t a = s.find('/');
    const std::size_t b = a == std::string_view::npos ? a : s.find('/', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    const auto m = digits(s.substr(0, a), 1, 2);
    const auto d = digits(s.substr(a + 1, b - a - 1), 1, 2);
    const auto y = digits(s.substr(b + 1), 4, 4);
    if (!m || !d || !y) return std::nullopt;
    const year_month_day out{date::year{static_cast<int>(*y)}, date::month{*m}, date::day{*d}};
    // The digit counts still allow dates such as 02/30/2024; ok() refuses them.
    if (!out.ok()) return std::nullopt;
    return out;
}

// Appends a dated value keeping the dates strictly ascending: a second bar of the same date
// replaces the first (the service repeats the in-progress day), an earlier one is dropped.
template <typename Push, typename Replace>
void add_dated(std::vector<year_month_day>& dates, const year_month_day& d, Push push, Replace replace) {
    // Comparing with the last date is enough because the list is already ascending. `push` must
    // append one value to every list kept beside `dates`, and `replace` must overwrite the last
    // one, or positions drift apart.
    if (!dates.empty() && d <= dates.back()) {
        if (d == dates.back()) replace();
        return;
    }
    dates.push_back(d);
    push();
}

VolDailySeries yahoo_vol_series(const YahooBars& bars, const date::time_zone* fallback) {
    VolDailySeries out;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double c = bars.close[i];
        // Skipped before the date is looked at, so a repeated bar without a close cannot overwrite
        // a good value of the same day.
        if (std::isnan(c)) continue;
        // Quoted in percent points and stored as a fraction, 18.25 becoming 0.1825, the same scale
        // parse_cboe_history uses, so the two series can be merged.
        add_dated(out.dates, bars.date_at(i, fallback), [&] { out.closes.push_back(c / 100.0); },
                  [&] { out.closes.back() = c / 100.0; });
    }
    return out;
}

// Only the close decides whether a bar is kept; open, high and low may still be NaN in the stored
// row. A day dropped for its missing close leaves a gap that _fill_missing_session can rebuild if
// it is the last completed session.
void fill_index_series(DailyHistory& result, const YahooBars& bars, const date::time_zone* fallback) {
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double c = bars.close[i];
        if (std::isnan(c)) continue;
        const year_month_day d = bars.date_at(i, fallback);
        const DailyOhlc row{d, bars.open[i], bars.high[i], bars.low[i], c};
        add_dated(
            result.index_daily_dates, d,
            [&] {
                result.index_daily_closes.push_back(c);
                result.index_daily_ohlc.push_back(row);
            },
            [&] {
                result.index_daily_closes.back() = c;
                result.index_daily_ohlc.back() = row;
            });
    }
}

// One ticker's daily bars; a failed request gives no bars, as a ticker the service does not answer
// for would, and its reason in `error`.
YahooBars daily_bars(std::string_view symbol, std::string_view period, const FetchSettings& settings,
                     std::string& error) {
    // Caught per ticker, so a failed index request does not stop the volatility request, and the
    // other way round.
    try {
        return fetch_yahoo_chart(symbol, period, "1d", true, settings);
    } catch (const std::exception& e) {
        error = e.what();
        return {};
    }
}

}  // namespace

// ---- Small rules -------------------------------------------------------------------------------

std::optional<double> _positive_finite(double value) {
    // Zero is refused as well as negative values, since a price of zero counts as no price here.
    if (std::isfinite(value) && value > 0.0) return value;
    return std::nullopt;
}

std::optional<double> _positive_finite(std::string_view text) {
    const auto v = detail::number_from(text);
    return v ? _positive_finite(*v) : std::nullopt;
}

std::optional<double> _positive_finite(const Json& value) {
    const auto v = detail::number_from(value);
    return v ? _positive_finite(*v) : std::nullopt;
}

namespace detail {

// Accepts a number only if it fills the whole text apart from outer blanks and a leading plus: "
// +12.5 " gives 12.5, "12.5x" and "1e999" give none. "nan" and "inf" do parse, which is why
// _positive_finite checks again.
std::optional<double> number_from(std::string_view text) {
    std::string_view s = trim_blanks(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);  // from_chars takes no plus sign
    if (s.empty() || s.front() == '+') return std::nullopt;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Takes numbers written as JSON strings too, so "17.5" and 17.5 give the same value; null,
// booleans, arrays and objects give none.
std::optional<double> number_from(const Json& value) {
    if (value.is_number() && !value.is_boolean()) return value.get<double>();
    if (value.is_string()) return number_from(std::string_view(value.get_ref<const std::string&>()));
    return std::nullopt;
}

// Strips the leading carets, "^VIX" becoming "VIX". A symbol made of carets alone would leave an
// empty name in the URL, so it is refused.
std::string cboe_symbol(std::string_view vol_yahoo) {
    if (!is_valid_fetch_symbol(vol_yahoo)) throw FetchError(fmt::format("refused symbol '{}'", outside_text(vol_yahoo)));
    std::size_t i = 0;
    while (i < vol_yahoo.size() && vol_yahoo[i] == '^') ++i;
    if (i == vol_yahoo.size()) throw FetchError(fmt::format("refused symbol '{}'", outside_text(vol_yahoo)));
    return std::string(vol_yahoo.substr(i));
}

// The date depends on the zone: 02:00 UTC on 5 January is still 4 January in New York.
year_month_day market_today(std::string_view market_tz, const WallClock& clock) {
    const UtcTime now = now_of(clock);
    if (const date::time_zone* tz = find_zone(market_tz)) return _to_exchange_time(Moment(now), tz).date();
    return local_date(now);
}

// Reads one record from `pos` and leaves `pos` at the start of the next, so callers loop until it
// returns false at the end of the text. A blank line is a record with one empty field. The line
// "1,234",5 gives the two fields 1,234 and 5.
bool next_csv_record(std::string_view text, std::size_t& pos, std::vector<std::string>& fields) {
    fields.clear();
    if (pos >= text.size()) return false;
    std::string field;
    bool quoted = false;
    while (pos < text.size()) {
        if (quoted) {
            const std::size_t q = text.find('"', pos);
            if (q == std::string_view::npos) {  // an unterminated quote runs to the end
                field.append(text.substr(pos));
                pos = text.size();
                break;
            }
            field.append(text.substr(pos, q - pos));
            pos = q + 1;
            // A doubled quote inside quotes stands for one quote character, and the field stays
            // open.
            if (pos < text.size() && text[pos] == '"') {
                field += '"';
                ++pos;
            } else {
                quoted = false;
            }
            continue;
        }
        // A quote opens a quoted part only while the field is empty; in a"b it is kept as ordinary
        // text.
        if (text[pos] == '"' && field.empty()) {
            quoted = true;
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && text[end] != ',' && text[end] != '\r' && text[end] != '\n') ++end;
        field.append(text.substr(pos, end - pos));
        pos = end;
        if (pos == text.size()) break;
        const char c = text[pos++];
        if (c == ',') {
            fields.push_back(std::move(field));
            // A moved-from string has no guaranteed content, and the quote test above relies on an
            // empty field.
            field.clear();
            continue;
        }
        // CR LF counts as one line break; otherwise every such line would be followed by an empty
        // record.
        if (c == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        break;
    }
    fields.push_back(std::move(field));
    return true;
}

// Reads the date from the first column and the close from the fifth. The header line needs no
// special case, because its first field does not parse as a date. Rows keep the order of the text,
// and _merge_vol_series takes the last one as the newest.
VolDailySeries parse_cboe_history(std::string_view body, const year_month_day& since) {
    VolDailySeries out;
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (next_csv_record(body, pos, fields)) {
        if (fields.size() < 5) continue;
        const auto d = parse_mdy(trim_blanks(fields[0]));
        if (!d) continue;
        const auto close = _positive_finite(std::string_view(fields[4]));
        if (!close || *d < since) continue;
        out.closes.push_back(*close / 100.0);
        out.dates.push_back(*d);
    }
    return out;
}

}  // namespace detail

// Cboe's values win up to its last date, and only later Yahoo days are appended. With Cboe ending
// on the 4th and Yahoo holding the 3rd, 4th and 5th, just the 5th is added. An empty Cboe series
// gives an empty result, so the caller handles the Yahoo-only case itself.
VolDailySeries _merge_vol_series(const VolDailySeries& cboe, const VolDailySeries& yahoo) {
    VolDailySeries out = cboe;
    if (cboe.dates.empty()) return out;
    const year_month_day last = cboe.dates.back();
    const std::size_t n = std::min(yahoo.closes.size(), yahoo.dates.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (yahoo.dates[i] > last) {
            out.closes.push_back(yahoo.closes[i]);
            out.dates.push_back(yahoo.dates[i]);
        }
    }
    return out;
}

year_month_day _last_completed_session(std::string_view market_tz, const WallClock& clock) {
    // Starts from yesterday, so today is never the answer, even after the market has closed.
    year_month_day day = add_days(detail::market_today(market_tz, clock), -1);
    while (weekday_of(day) >= 5 ||
           is_market_holiday(Moment::wall(static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                                          static_cast<unsigned>(day.day()))))
        day = add_days(day, -1);
    return day;
}

std::optional<double> _resolve_previous_close(const std::vector<double>& closes,
                                              const std::vector<year_month_day>& dates, std::string_view market_tz,
                                              const WallClock& clock) {
    // With a single close, or lists of unequal length, the dates cannot settle the choice and the
    // last close is taken as it is.
    if (closes.size() < 2 || dates.size() != closes.size()) {
        if (closes.empty()) return std::nullopt;
        return closes.back();
    }
    // A last bar dated today is not a previous close, so the one before it is used: closes 100,
    // 101, 102 give 101 if the last is today's and 102 if not.
    if (dates.back() == detail::market_today(market_tz, clock)) return closes[closes.size() - 2];
    return closes.back();
}

void _fill_missing_session(std::string_view index_yahoo, DailyHistory& result, std::string_view market_tz,
                           const WallClock& clock) {
    const year_month_day session = _last_completed_session(market_tz, clock);
    auto& dates = result.index_daily_dates;
    // Nothing to do when the history is empty, starts after the session or already has it.
    if (dates.empty() || dates.front() > session || std::find(dates.begin(), dates.end(), session) != dates.end())
        return;
    double open = 0.0, high = 0.0, low = 0.0, close = 0.0;
    std::size_t kept = 0;
    try {
        const YahooBars bars = fetch_yahoo_chart(index_yahoo, "7d", "1m", false, fetch_settings());
        const date::time_zone* fallback = find_zone(market_tz);
        high = std::numeric_limits<double>::quiet_NaN();
        low = high;
        for (std::size_t i = 0; i < bars.size(); ++i) {
            if (bars.date_at(i, fallback) != session) continue;
            // Counts each minute bar of the session, so the first sets the open and the last to
            // pass sets the close.
            if (kept++ == 0) open = bars.open[i];
            // Comparisons with NaN are false, so the negated test lets the first real number
            // replace the NaN start value; highs of NaN, 10, 12, 11 give 12.
            if (!std::isnan(bars.high[i]) && !(bars.high[i] <= high)) high = bars.high[i];
            if (!std::isnan(bars.low[i]) && !(bars.low[i] >= low)) low = bars.low[i];
            close = bars.close[i];
        }
        if (kept == 0) {
            log()->warn("[YFINANCE] {}: no daily bar for {} and no intraday bars to rebuild it — previous close "
                           "falls back a session",
                           outside_text(index_yahoo), ymd_text(session));
            return;
        }
    } catch (const std::exception& e) {
        log()->warn("[YFINANCE] {}: could not rebuild {} from intraday bars: {}", outside_text(index_yahoo),
                    ymd_text(session), e.what());
        return;
    }
    // The lists have not been touched up to this point, so a NaN or non-positive close leaves the
    // history as it was.
    if (!_positive_finite(close)) return;
    // The number of earlier dates is the insert position: with the 1st, 2nd and 4th present and
    // the 3rd missing it is 2. The same offset serves all three lists and keeps the dates
    // ascending.
    const auto at = static_cast<std::ptrdiff_t>(
        std::count_if(dates.begin(), dates.end(), [&](const year_month_day& d) { return d < session; }));
    dates.insert(dates.begin() + at, session);
    result.index_daily_closes.insert(result.index_daily_closes.begin() + at, close);
    result.index_daily_ohlc.insert(result.index_daily_ohlc.begin() + at, DailyOhlc{session, open, high, low, close});
    log()->info("[YFINANCE] {}: daily bar for {} was missing — rebuilt from {} intraday bars, close={:.2f}",
                outside_text(index_yahoo), ymd_text(session), kept, close);
}

// Any failure gives an empty series and only a debug line, because fetch_daily_history can still
// use Yahoo's values.
VolDailySeries fetch_vol_daily_cboe(std::string_view vol_yahoo, const year_month_day& since) {
    try {
        const std::string symbol = detail::cboe_symbol(vol_yahoo);
        const FetchSettings settings = fetch_settings();
        std::string url(settings.cboe_base_url);
        // Encoded as a single path segment, so no character of the symbol can change the rest of
        // the URL.
        url += "/api/global/us_indices/daily_prices/" + percent_encode_segment(symbol) + "_History.csv";
        const HttpsResponse response = https_get(fetch_request(std::move(url), settings));
        if (!is_valid_utf8(response.body)) throw FetchError("answer is not UTF-8 text");
        return detail::parse_cboe_history(response.body, since);
    } catch (const std::exception& e) {
        log()->debug("[VOLDAILY] Cboe history {} unavailable: {}", outside_text(vol_yahoo), e.what());
        return {};
    }
}

DailyHistory fetch_daily_history(std::string_view index_yahoo, std::string_view vol_yahoo, std::string_view period,
                                 std::string_view market_tz, const WallClock& clock) {
    if (index_yahoo.empty()) {
        log()->warn("[YFINANCE] No Yahoo symbol configured — skipping daily fetch");
        return {};
    }
    try {
        DailyHistory result;
        const FetchSettings settings = fetch_settings();
        const bool with_vol = !vol_yahoo.empty();
        Json tickers = Json::array({std::string(index_yahoo)});
        if (with_vol) tickers.push_back(std::string(vol_yahoo));
        // Both symbols are checked before either request goes out; one refused symbol ends the
        // call with an empty record.
        for (const Json& t : tickers)
            if (!is_valid_fetch_symbol(t.get_ref<const std::string&>()))
                throw FetchError(fmt::format("refused symbol '{}'", outside_text(t.get_ref<const std::string&>())));
        log()->info("[YFINANCE] Fetching {} daily history for {}", outside_text(period), literal(tickers));

        std::string index_error;
        const YahooBars index_bars = daily_bars(index_yahoo, period, settings, index_error);
        if (!index_error.empty()) log()->warn("[YFINANCE] {}: daily bars unavailable: {}", index_yahoo, index_error);
        std::string vol_error;
        const YahooBars vol_bars = with_vol ? daily_bars(vol_yahoo, period, settings, vol_error) : YahooBars{};
        // Gives up only when both are empty, and then Cboe is not asked either. One usable side is
        // enough to go on.
        if (index_bars.empty() && vol_bars.empty()) {
            log()->warn("[YFINANCE] Empty response from Yahoo Finance");
            return {};
        }

        const date::time_zone* market_zone = find_zone(market_tz);
        fill_index_series(result, index_bars, market_zone);
        if (!result.index_daily_closes.empty()) {
            // Must run before the previous close is resolved: if yesterday's bar is missing, the
            // last entries would point a session too far back.
            _fill_missing_session(index_yahoo, result, market_tz, clock);
            result.previous_close =
                _resolve_previous_close(result.index_daily_closes, result.index_daily_dates, market_tz, clock);
            log()->info("[YFINANCE] {}: {} daily bars, prev_close={}", index_yahoo, result.index_daily_closes.size(),
                        result.previous_close ? literal(*result.previous_close) : std::string("None"));
        }

        if (with_vol) {
            if (vol_error.empty() && !vol_bars.empty() && !vol_bars.has_close) vol_error = "no close column";
            if (!vol_error.empty())
                log()->warn("[YFINANCE] Vol index {} unavailable on Yahoo: {}", vol_yahoo, vol_error);
            const VolDailySeries yahoo = vol_error.empty() ? yahoo_vol_series(vol_bars, market_zone) : VolDailySeries{};
            // Cboe's history is cut to start with the index history; without index dates, a fixed
            // number of days before the machine's date is used.
            const year_month_day since = result.index_daily_dates.empty()
                                             ? add_days(local_date(now_of(clock)), -FALLBACK_LOOKBACK_DAYS)
                                             : result.index_daily_dates.front();
            const VolDailySeries cboe = fetch_vol_daily_cboe(vol_yahoo, since);
            if (!cboe.closes.empty()) {
                VolDailySeries merged = _merge_vol_series(cboe, yahoo);
                // Cannot wrap below zero, since the merge starts from a copy of the Cboe series
                // and only appends.
                const std::size_t extra = merged.closes.size() - cboe.closes.size();
                result.vol_index_daily_closes = std::move(merged.closes);
                result.vol_daily_dates = std::move(merged.dates);
                if (extra != 0)
                    log()->info("[YFINANCE] {}: {} daily bars from Cboe + {} in-progress from Yahoo", vol_yahoo,
                                cboe.closes.size(), extra);
                else
                    log()->info("[YFINANCE] {}: {} daily bars from Cboe", vol_yahoo, cboe.closes.size());
            } else if (!yahoo.closes.empty()) {
                result.vol_index_daily_closes = yahoo.closes;
                result.vol_daily_dates = yahoo.dates;
                log()->info("[YFINANCE] {}: {} daily bars (Yahoo)", vol_yahoo, yahoo.closes.size());
            }
        }
        return result;
    } catch (const std::exception& e) {
        log()->error("[YFINANCE] Fetch failed: {}", e.what());
        return {};
    }
}

FetchFuture<DailyHistory> fetch_daily_history_async(std::string index_yahoo, std::string vol_yahoo,
                                                    DailyHistoryCallback callback, std::string period,
                                                    std::string market_tz, WallClock clock) {
    // The task owns its strings, because fetch_daily_history takes views and the caller's
    // arguments may be gone when it runs. The callback runs inside the task before the future's
    // value is returned, and it also receives the empty record of a failed fetch.
    return fetch_executor().submit([index_yahoo = std::move(index_yahoo), vol_yahoo = std::move(vol_yahoo),
                                    callback = std::move(callback), period = std::move(period),
                                    market_tz = std::move(market_tz), clock = std::move(clock)] {
        DailyHistory record = fetch_daily_history(index_yahoo, vol_yahoo, period, market_tz, clock);
        if (callback) callback(record);
        return record;
    });
}

}  // namespace pelko
