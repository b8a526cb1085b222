/*
 * Requests one ticker's chart and turns the JSON answer into parallel columns of bars.
 * fetch_yahoo_chart checks its arguments before any request, builds the URL and hands the body to
 * parse_yahoo_chart, which looks for a chart error, then reads the metadata and then the bars. The
 * small helpers answer null or NaN for a wrong type, so a malformed column costs values, while a
 * missing chart or result throws FetchError. A bar is kept or dropped in all columns together,
 * which keeps their indexes aligned.
 */
#include "utils/yahoo_chart.h"

#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "utils/outside_text.h"

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The pointer refers into `obj` and is valid only while that document lives unchanged. Null covers
// both an absent key and a parent that is no object.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// The first element of an array member that is an object (indicators.quote[0] and the like).
const Json* first_object(const Json* arr) {
    if (!arr || !arr->is_array() || arr->empty() || !(*arr)[0].is_object()) return nullptr;
    return &(*arr)[0];
}

// Numbers sent as text are not converted: "12.5" gives NaN, as null does.
double number_or_nan(const Json& v) {
    if (v.is_number() && !v.is_boolean()) return v.get<double>();
    return NaN;
}

// A column of numbers, as long as the bars; short or absent columns are NaN-filled.
std::vector<double> column(const Json* quote, const char* key, std::size_t n) {
    std::vector<double> out(n, NaN);
    const Json* arr = quote ? member(*quote, key) : nullptr;
    if (!arr || !arr->is_array()) return out;
    const std::size_t m = arr->size() < n ? arr->size() : n;
    for (std::size_t i = 0; i < m; ++i) out[i] = number_or_nan((*arr)[i]);
    return out;
}

// Text is taken without its JSON quotes and other types are dumped as JSON, so an error code can
// be a number or a string. Both pass through outside_text before they reach a message.
std::string text_of(const Json* v) {
    if (!v) return {};
    if (v->is_string()) return outside_text(v->get<std::string>());
    return outside_text(v->dump());
}

const date::time_zone* zone_named(const Json& meta) {
    const Json* name = member(meta, "exchangeTimezoneName");
    if (!name || !name->is_string()) return nullptr;
    try {
        // locate_zone throws for a name it does not know; null instead lets date_at use its
        // fallback.
        return date::locate_zone(name->get<std::string>());
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Range and interval enter the URL unescaped, so only 1 to 8 digits or lower-case letters pass:
// "1d" does, "1D" and "1d&x" do not.
bool valid_word(std::string_view text) {
    if (text.empty() || text.size() > 8) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

}  // namespace

// `i` must be below size(). The zone decides the day: a bar at 00:30 UTC falls on the previous
// date in New York.
date::year_month_day YahooBars::date_at(std::size_t i, const date::time_zone* fallback) const {
    const date::sys_seconds t{std::chrono::seconds{time[i]}};
    const date::time_zone* tz = zone ? zone : fallback;
    if (!tz) return date::year_month_day{date::floor<date::days>(t)};
    return date::year_month_day{date::floor<date::days>(tz->to_local(t))};
}

YahooBars parse_yahoo_chart(std::string_view body, bool adjusted) {
    const Json top = parse_json_object(body);
    const Json* chart = member(top, "chart");
    if (!chart || !chart->is_object()) throw FetchError("answer has no chart");
    // An "error" that is null means no error, so only other values throw. This comes before the
    // result check so that the served reason is reported.
    if (const Json* error = member(*chart, "error"); error && !error->is_null()) {
        throw FetchError(fmt::format("chart error {}: {}", text_of(member(*error, "code")),
                                     text_of(member(*error, "description"))));
    }
    const Json* result = first_object(member(*chart, "result"));
    if (!result) throw FetchError("answer has no chart result");

    YahooBars bars;
    if (const Json* meta = member(*result, "meta"); meta && meta->is_object()) bars.meta = *meta;
    bars.zone = zone_named(bars.meta);

    const Json* stamps = member(*result, "timestamp");
    const Json* indicators = member(*result, "indicators");
    const Json* quote = indicators ? first_object(member(*indicators, "quote")) : nullptr;
    bars.has_close = quote && member(*quote, "close") && member(*quote, "close")->is_array();
    // Metadata, zone and has_close are already set, so an answer without bars still carries them.
    if (!stamps || !stamps->is_array() || stamps->empty()) return bars;

    const std::size_t n = stamps->size();
    // Columns are read at the full served length, so index i matches stamp i even when earlier
    // bars are skipped below.
    std::vector<double> open = column(quote, "open", n);
    std::vector<double> high = column(quote, "high", n);
    std::vector<double> low = column(quote, "low", n);
    std::vector<double> close = column(quote, "close", n);
    std::vector<double> adj;
    if (adjusted) {
        const Json* adj_block = indicators ? first_object(member(*indicators, "adjclose")) : nullptr;
        if (adj_block) adj = column(adj_block, "adjclose", n);
    }
    bars.time.reserve(n);
    bars.open.reserve(n);
    bars.high.reserve(n);
    bars.low.reserve(n);
    bars.close.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Json& t = (*stamps)[i];
        if (!t.is_number() || t.is_boolean()) continue;  // a bar without a time cannot be placed
        const double seconds = t.get<double>();
        // The bound also keeps the later cast to a 64-bit integer in range.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) continue;
        double o = open[i], h = high[i], l = low[i], c = close[i];
        // Without a usable adjusted close the bar keeps its served prices; a zero close is
        // excluded because it is the divisor.
        if (!adj.empty() && std::isfinite(adj[i]) && std::isfinite(c) && c != 0.0) {
            // One factor moves the whole bar: with close 100 and adjusted close 50 it is 0.5, so
            // an open of 98 becomes 49.
            const double factor = adj[i] / c;
            o *= factor;
            h *= factor;
            l *= factor;
            c = adj[i];
        }
        // floor rounds down for times before 1970 too, where a plain cast would round towards
        // zero.
        bars.time.push_back(static_cast<std::int64_t>(std::floor(seconds)));
        bars.open.push_back(o);
        bars.high.push_back(h);
        bars.low.push_back(l);
        bars.close.push_back(c);
    }
    return bars;
}

YahooBars fetch_yahoo_chart(std::string_view symbol, std::string_view range, std::string_view interval,
                            bool adjusted, const FetchSettings& settings) {
    if (!is_valid_fetch_symbol(symbol)) throw FetchError(fmt::format("refused symbol '{}'", outside_text(symbol)));
    // The symbol is percent-encoded below, but these two words are not, so this check must stay
    // ahead of building the URL.
    if (!valid_word(range) || !valid_word(interval))
        throw FetchError(fmt::format("refused range '{}' or interval '{}'", outside_text(range), outside_text(interval)));
    const std::string url = fmt::format("{}/v8/finance/chart/{}?range={}&interval={}&includePrePost=false",
                                        settings.yahoo_base_url, percent_encode_segment(symbol), range, interval);
    const HttpsResponse response = https_get(fetch_request(url, settings));
    return parse_yahoo_chart(response.body, adjusted);
}

}  // namespace pelko
