/*
 * Keeps the fetch addresses and time-out behind one mutex, next to the small helpers that check a
 * symbol, parse an answer and build a request. New settings are validated first and then swapped
 * in whole; fetch_settings() copies them out, and fetch_request() puts the time-out of such a copy
 * into a request.
 */
#include "utils/fetch_settings.h"

#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "core/logger.h"
#include "utils/outside_text.h"

namespace pelko {
namespace {

std::mutex g_lock;
FetchSettings g_settings;  // guarded by g_lock

const Logger& log() {
    static const Logger logger = get_logger("utils.fetch_settings");
    return logger;
}

std::string checked_base(std::string_view key, std::string_view value, std::string_view fallback) {
    if (auto url = normalize_base_url(value)) return *url;
    log()->warn("[CONFIG] {} '{}' refused (only https://host[:port] is accepted); using {}", key,
                   outside_text(value), fallback);
    return std::string(fallback);
}

}  // namespace

FetchSettings fetch_settings() {
    std::lock_guard lock(g_lock);
    return g_settings;
}

FetchSettings set_fetch_settings(std::string_view yahoo_base_url, std::string_view cboe_base_url, double timeout_s) {
    // Starts from the defaults, not from the values in force: a refused time-out gives 8 seconds
    // even when 20 was set before. Checks and warnings all run before the lock is taken, so
    // readers wait only for the assignment.
    FetchSettings next;
    next.yahoo_base_url = checked_base("yahoo_base_url", yahoo_base_url, DEFAULT_YAHOO_BASE_URL);
    next.cboe_base_url = checked_base("cboe_base_url", cboe_base_url, DEFAULT_CBOE_BASE_URL);
    // NaN and infinity fail isfinite; 120 passes, 0 and 120.5 do not.
    if (std::isfinite(timeout_s) && timeout_s > 0.0 && timeout_s <= MAX_FETCH_TIMEOUT_S) {
        next.timeout_s = timeout_s;
    } else {
        log()->warn("[CONFIG] fetch_timeout_seconds {} refused (must be above 0 and at most {}); using {}",
                       timeout_s, MAX_FETCH_TIMEOUT_S, DEFAULT_FETCH_TIMEOUT_S);
    }
    std::lock_guard lock(g_lock);
    g_settings = next;
    return next;
}

bool is_valid_fetch_symbol(std::string_view symbol) {
    // "^VIX" passes; a slash, blank, percent sign or question mark is refused, so a symbol cannot
    // bring its own separator into an address.
    if (symbol.empty() || symbol.size() > 16) return false;
    for (char c : symbol) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '^' ||
                        c == '.' || c == '_' || c == '=' || c == '-';
        if (!ok) return false;
    }
    return true;
}

nlohmann::ordered_json parse_json_object(std::string_view body) {
    nlohmann::ordered_json top;
    try {
        top = nlohmann::ordered_json::parse(body.begin(), body.end());
    } catch (const nlohmann::ordered_json::exception& e) {
        // A parse error, or a number no double holds (out_of_range): either way no usable answer.
        throw FetchError(fmt::format("answer is not JSON ({})", outside_text(e.what())));
    }
    // "[1]" and "7" are valid JSON and get past the parser, but have no keys to look up.
    if (!top.is_object()) throw FetchError("answer's top level is not an object");
    return top;
}

HttpsRequest fetch_request(std::string url, const FetchSettings& settings) {
    HttpsRequest request;
    request.url = std::move(url);
    request.headers.push_back("User-Agent: " + std::string(FETCH_USER_AGENT));
    request.timeout_s = settings.timeout_s;
    return request;
}

}  // namespace pelko
