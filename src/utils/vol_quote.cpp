/*
 * Polls a volatility index price from two doors and judges whether the print is recent enough to
 * count as current. fetch_vol_quote tries the remembered door first, puts each price through
 * quote_is_current and returns the first current one, or else the later of the stale prints. Both
 * doors reduce their own format to a VolReading, where an empty time means unknown. The door
 * memory is the state that fetches share, under g_doors_lock. Nothing here writes a fetched
 * reading into a VolQuote; it gets there only when a caller passes it to publish.
 */
#include "utils/vol_quote.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "utils/daily_history.h"
#include "core/logger.h"
#include "core/market_time.h"
#include "utils/outside_text.h"
#include "utils/yahoo_chart.h"

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;
constexpr std::int64_t US_PER_SECOND = 1'000'000;
constexpr std::int64_t US_PER_DAY = 86'400 * US_PER_SECOND;

// Held for the life of the process: a poll still running at exit keeps logging into it.
const Logger& log() {
    static const Logger& logger = *new Logger(get_logger("utils.vol_quote"));
    return logger;
}

// An explicit `now` wins over the clock, and an empty clock falls back to the system time, so
// callers can pass both through unchecked.
UtcTime at_or_now(std::optional<UtcTime> now, const WallClock& clock) {
    if (now) return *now;
    return clock ? clock() : utc_now();
}

// Doors remembered per symbol; touched by the fetch jobs (one at a time) and by direct callers.
std::mutex g_doors_lock;
// Call with g_doors_lock held, and keep it while using the returned reference. The map is never
// destroyed, so a job still running at exit can use it; std::less<> lets a string_view be looked
// up without building a string.
std::map<std::string, std::string, std::less<>>& doors() {
    static auto* const memory = new std::map<std::string, std::string, std::less<>>();
    return *memory;
}

// Reads exactly `n` digits at `pos`.
std::optional<int> fixed_digits(std::string_view s, std::size_t& pos, std::size_t n) {
    // `pos` moves only on success, so a failed read leaves it at the start of the field.
    if (pos + n > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    pos += n;
    return v;
}

// Consumes `c` only when it is the next byte. A miss leaves `pos` alone, which is what lets
// alternatives be chained with ||.
bool take(std::string_view s, std::size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

std::string eastern_hh_mm(double epoch_seconds) {
    const ExchangeTime et = _to_exchange_time(Moment(UtcTime::from_seconds(epoch_seconds)), us_eastern());
    return fmt::format("{:02d}:{:02d} ET", et.hour(), et.minute());
}

}  // namespace

// ---- The shared record -------------------------------------------------------------------------

void VolQuote::publish(double last, double as_of) {
    std::lock_guard lock(_lock);
    // The close is carried over from the old value, so the read and the replacement must share one
    // lock. A reader that already holds the old pointer keeps its unchanged record.
    _value = std::make_shared<const VolQuoteValue>(VolQuoteValue{last, _value->close, as_of});
}

VolQuoteStatus VolQuote::status_of(const VolQuoteValue& value, std::optional<UtcTime> now, const WallClock& clock) {
    // NaN in the record becomes an empty optional here, so the caller sees a single form of
    // "unknown".
    const std::optional<double> as_of = std::isfinite(value.as_of) ? std::optional<double>(value.as_of) : std::nullopt;
    return VolQuoteStatus{as_of, quote_is_current(as_of, now, clock)};
}

bool quote_is_current(std::optional<double> as_of, std::optional<UtcTime> now, const WallClock& clock) {
    if (!as_of || !std::isfinite(*as_of)) return true;
    const UtcTime t = at_or_now(now, clock);
    // Outside the session no newer print is expected, so even an old one counts as current.
    if (!is_market_open(Moment(t))) return true;
    const ExchangeTime et = _to_exchange_time(Moment(t), us_eastern());
    // The opening is built as New York wall time and then localized, so the UTC offset of that day
    // applies, daylight saving included.
    const std::int64_t open_local = static_cast<std::int64_t>(et.day_number()) * US_PER_DAY +
                                    (MARKET_OPEN_HOUR * 3600LL + MARKET_OPEN_MINUTE * 60LL) * US_PER_SECOND;
    const double opened = localize(us_eastern(), LocalMicros{std::chrono::microseconds{open_local}}).seconds();
    // Counting from the later of print and opening gives the first prints of the day time to
    // arrive. With yesterday's print, 09:45 is 900 s after the opening and still current; 10:05 is
    // 2100 s after it, over the 1800 s limit, and stale.
    return t.seconds() - std::max(*as_of, opened) <= QUOTE_FRESH_S;
}

// ---- Print times -------------------------------------------------------------------------------

std::optional<TradeTime> _parse_trade_time(const Json& value) {
    // Reads strictly from left to right with one cursor: date, T or space, hours and minutes, then
    // optional seconds, fraction and offset. A required part that is missing or malformed ends in
    // nullopt.
    if (!value.is_string()) return std::nullopt;
    const std::string_view s = value.get_ref<const std::string&>();
    std::size_t pos = 0;
    const auto y = fixed_digits(s, pos, 4);
    if (!y || !take(s, pos, '-')) return std::nullopt;
    const auto mo = fixed_digits(s, pos, 2);
    if (!mo || !take(s, pos, '-')) return std::nullopt;
    const auto d = fixed_digits(s, pos, 2);
    if (!d || !(take(s, pos, 'T') || take(s, pos, ' '))) return std::nullopt;
    const auto h = fixed_digits(s, pos, 2);
    if (!h || !take(s, pos, ':')) return std::nullopt;
    const auto mi = fixed_digits(s, pos, 2);
    if (!mi) return std::nullopt;
    int sec = 0;
    std::int64_t micros = 0;
    if (take(s, pos, ':')) {
        const auto ss = fixed_digits(s, pos, 2);
        if (!ss) return std::nullopt;
        sec = *ss;
        if (take(s, pos, '.') || take(s, pos, ',')) {
            std::size_t n = 0;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                // Digits after the sixth are consumed but dropped, so a longer fraction is cut,
                // not rounded.
                if (n < 6) micros = micros * 10 + (s[pos] - '0');
                ++n;
                ++pos;
            }
            if (n == 0) return std::nullopt;
            // Scales a short fraction up to microseconds: ".5" gives micros = 5 with n = 1, and
            // five multiplications make it 500000.
            for (std::size_t k = n; k < 6; ++k) micros *= 10;
        }
    }
    const date::year_month_day ymd{date::year{*y}, date::month{static_cast<unsigned>(*mo)},
                                   date::day{static_cast<unsigned>(*d)}};
    // Digits alone do not make a date: ymd.ok() refuses 30 February, and a leap second written as
    // 60 is refused too.
    if (!ymd.ok() || *h > 23 || *mi > 59 || sec > 59) return std::nullopt;

    std::optional<std::int64_t> offset_s;
    if (take(s, pos, 'Z') || take(s, pos, 'z')) {
        offset_s = 0;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        const int sign = s[pos++] == '-' ? -1 : 1;
        const auto oh = fixed_digits(s, pos, 2);
        if (!oh) return std::nullopt;
        int om = 0;
        if (pos < s.size()) {
            // The colon is optional, so the result is ignored: "+05", "+0530" and "+05:30" are all
            // accepted.
            take(s, pos, ':');
            const auto m = fixed_digits(s, pos, 2);
            if (!m) return std::nullopt;
            om = *m;
        }
        if (*oh > 23 || om > 59) return std::nullopt;
        offset_s = sign * (*oh * 3600LL + om * 60LL);
    }
    // Text left over after the offset refuses the whole value.
    if (pos != s.size()) return std::nullopt;

    const std::int64_t of_day = (*h * 3600LL + *mi * 60LL + sec) * US_PER_SECOND + micros;
    const std::int64_t local_us = static_cast<std::int64_t>(day_number(ymd)) * US_PER_DAY + of_day;
    // The offset is local minus UTC, so it is subtracted: 09:30-05:00 has an offset of -18000 s
    // and becomes 14:30 UTC. Without an offset the exchange's zone rules decide.
    const UtcTime instant = offset_s ? UtcTime{local_us - *offset_s * US_PER_SECOND}
                                     : localize(us_eastern(), LocalMicros{std::chrono::microseconds{local_us}});
    return TradeTime{instant, ymd, of_day};
}

std::optional<double> _cboe_print_time(const Json& value, std::optional<UtcTime> now, const WallClock& clock) {
    const auto traded = _parse_trade_time(value);
    if (!traded) return std::nullopt;
    // Midnight exactly is taken as a stamp without a time of day. For today it would make a fresh
    // print look hours old, so the time is reported as unknown; for an earlier day midnight stands
    // and the print can go stale.
    if (traded->written_micros_of_day == 0) {
        const date::year_month_day today =
            _to_exchange_time(Moment(at_or_now(now, clock)), us_eastern()).date();
        if (traded->written_date == today) return std::nullopt;
    }
    return traded->instant.seconds();
}

VolReading _latest_print(const std::vector<PricePrint>& prints, const WallClock& clock) {
    const double horizon = at_or_now(std::nullopt, clock).seconds() + MAX_FUTURE_S;
    VolReading taken;
    for (const auto& [time_value, price_value] : prints) {
        const auto price = _positive_finite(price_value);
        const auto time = detail::number_from(time_value);
        if (!time) continue;
        // Both halves must be usable or the pair is skipped. The comparison is written so that a
        // NaN time fails it.
        if (!price || !(*time > 0.0 && *time <= horizon)) continue;
        // `last` and `as_of` are set together, so a present `last` guarantees a time to compare
        // with. The strict > keeps the earlier pair on a tie.
        if (!taken.last || *time > *taken.as_of) taken = VolReading{price, time};
    }
    return taken;
}

// ---- Doors -------------------------------------------------------------------------------------

VolReading fetch_vol_quote_yahoo(std::string_view vol_yahoo, const WallClock& clock) {
    YahooBars bars;
    try {
        bars = fetch_yahoo_chart(vol_yahoo, "1d", "1m", false, fetch_settings());
    } catch (const std::exception& e) {
        log()->debug("[VOLQUOTE] Yahoo quote {} failed: {}", outside_text(vol_yahoo), e.what());
        return NO_READING;
    }
    if (bars.empty() || !bars.has_close) return NO_READING;
    const auto meta_value = [&](const char* key) {
        auto it = bars.meta.find(key);
        return it == bars.meta.end() ? Json() : *it;
    };
    // The metadata price goes first, so it wins when its time equals the start of the last bar.
    std::vector<PricePrint> prints{{meta_value("regularMarketTime"), meta_value("regularMarketPrice")}};
    // Walks back from the newest bar to the first one with a close, since trailing bars can be
    // NaN; older bars add nothing.
    for (std::size_t i = bars.size(); i-- > 0;) {
        if (std::isnan(bars.close[i])) continue;
        prints.emplace_back(Json(bars.time[i]), Json(bars.close[i]));
        break;
    }
    return _latest_print(prints, clock);
}

VolReading fetch_vol_quote_cboe(std::string_view vol_yahoo, std::optional<UtcTime> now, const WallClock& clock) {
    Json data;
    try {
        const std::string symbol = "_" + detail::cboe_symbol(vol_yahoo);
        const FetchSettings settings = fetch_settings();
        std::string url(settings.cboe_base_url);
        url += "/api/global/delayed_quotes/quotes/" + percent_encode_segment(symbol) + ".json";
        const HttpsResponse response = https_get(fetch_request(std::move(url), settings));
        Json top = parse_json_object(response.body);
        // Without a "data" member `data` stays null, and the object check below turns that into
        // NO_READING.
        if (auto it = top.find("data"); it != top.end()) data = std::move(*it);
    } catch (const std::exception& e) {
        log()->debug("[VOLQUOTE] Cboe quote {} unavailable: {}", outside_text(vol_yahoo), e.what());
        return NO_READING;
    }
    if (!data.is_object()) return NO_READING;
    const auto field = [&](const char* key) {
        auto it = data.find(key);
        return it == data.end() ? Json() : *it;
    };
    const auto last = _positive_finite(field("current_price"));
    if (!last) return NO_READING;
    auto as_of = _cboe_print_time(field("last_trade_time"), now, clock);
    // A time too far ahead is dropped but the price is kept, so the reading then counts as
    // current. The Yahoo path differs: there _latest_print discards the whole pair.
    if (as_of && *as_of > at_or_now(std::nullopt, clock).seconds() + MAX_FUTURE_S) as_of.reset();
    return VolReading{last, as_of};
}

void _note_door(std::string_view vol_yahoo, std::string_view door, const VolReading& reading) {
    {
        // The lock covers only the memory; logging happens after it is released.
        std::lock_guard lock(g_doors_lock);
        auto& memory = doors();
        auto it = memory.find(vol_yahoo);
        // An unchanged door returns silently, so steady polling does not fill the log. A symbol
        // not yet in the map always logs, even with an empty door.
        if (it != memory.end() && it->second == door) return;
        memory[std::string(vol_yahoo)] = std::string(door);
    }
    if (!door.empty()) {
        log()->info("[VOLQUOTE] {} served by {}", outside_text(vol_yahoo), door);
    } else {
        log()->info("[VOLQUOTE] No current quote for {}; keeping the latest print ({})", outside_text(vol_yahoo),
                    reading.as_of ? eastern_hh_mm(*reading.as_of) : std::string("time unknown"));
    }
}

VolReading fetch_vol_quote(std::string_view vol_yahoo, std::optional<UtcTime> now, const WallClock& clock) {
    if (vol_yahoo.empty()) return NO_READING;
    // The present is fixed once, so both doors are judged against the same moment however long the
    // first request takes.
    const UtcTime at = at_or_now(now, clock);
    const std::optional<std::string> remembered = detail::quote_door(vol_yahoo);
    // An absent or empty memory means Yahoo first; after a poll with only stale prints, the next
    // one therefore starts there again.
    const bool cboe_first = remembered && *remembered == DOOR_CBOE;
    const std::string_view order[2] = {cboe_first ? DOOR_CBOE : DOOR_YAHOO, cboe_first ? DOOR_YAHOO : DOOR_CBOE};
    VolReading latest = NO_READING;
    for (std::string_view door : order) {
        const VolReading reading =
            door == DOOR_YAHOO ? fetch_vol_quote_yahoo(vol_yahoo, clock) : fetch_vol_quote_cboe(vol_yahoo, at, clock);
        if (!reading.last) continue;
        if (quote_is_current(reading.as_of, at, clock)) {
            _note_door(vol_yahoo, door, reading);
            return reading;
        }
        // A reading that is not current always has a time, because an unknown one counts as
        // current, so as_of can be dereferenced. At 11:00, prints of 10:20 and 10:25 are both
        // stale and the 10:25 one is kept.
        if (!latest.last || *reading.as_of > *latest.as_of) latest = reading;
    }
    // When neither door gave a price the memory is left as it was, so a brief outage does not lose
    // the preferred door.
    if (latest.last) _note_door(vol_yahoo, "", latest);
    return latest;
}

FetchFuture<VolReading> fetch_vol_quote_async(std::string vol_yahoo, VolReadingCallback callback, WallClock clock) {
    return fetch_executor().submit(
        [vol_yahoo = std::move(vol_yahoo), callback = std::move(callback), clock = std::move(clock)]() -> VolReading {
            try {
                // No `now` is passed, so time spent in the queue does not age the judgement.
                const VolReading reading = fetch_vol_quote(vol_yahoo, std::nullopt, clock);
                // The callback shares the try block: if it throws, the future yields NO_READING
                // even though the fetch succeeded.
                if (callback) callback(reading);
                return reading;
            } catch (const std::exception& e) {
                log()->error("[VOLQUOTE] Quote poll for {} failed: {}", outside_text(vol_yahoo), e.what());
            } catch (...) {
                log()->error("[VOLQUOTE] Quote poll for {} failed: unknown error", outside_text(vol_yahoo));
            }
            return NO_READING;
        });
}

namespace detail {

std::optional<std::string> quote_door(std::string_view vol_yahoo) {
    // Returns a copy, so the caller holds nothing that a later change to the map could alter.
    std::lock_guard lock(g_doors_lock);
    auto it = doors().find(vol_yahoo);
    if (it == doors().end()) return std::nullopt;
    return it->second;
}

void clear_quote_doors() {
    std::lock_guard lock(g_doors_lock);
    doors().clear();
}

}  // namespace detail

}  // namespace pelko
