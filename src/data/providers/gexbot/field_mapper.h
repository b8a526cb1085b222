#pragma once
// The pre-computed feed's response mapping: the service's JSON bodies reshaped into the feed
// contract (the per-strike table, the metrics store, expiry bundles and greek curves). Nothing
// is computed here beyond renaming, scaling the service's million-dollar GEX and order-flow
// magnitudes to dollars, and the sign of net gamma. Every value read from a body passes `num`:
// a bad value reads as null and never fails a frame; only a body of the wrong shape fails.
//
// Pure functions, any thread. The one shared object is the set of optional responses already warned
// about (map_optional), guarded by a lock.

#include <array>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "contract/feed_contract.h"
#include "contract/strike_table.h"

namespace pelko {

using GexJson = nlohmann::ordered_json;

// Millions of dollars to dollars.
inline constexpr double GEX_UNIT_SCALE = 1'000'000.0;

// The order-flow keys read, in the order the record keeps them.
inline constexpr std::array<std::string_view, 34> ORDERFLOW_FIELDS = {
    "dexoflow", "gexoflow", "cvroflow", "one_dexoflow", "one_gexoflow", "one_cvroflow",
    "agg_dex", "agg_call_dex", "agg_put_dex", "one_agg_dex", "one_agg_call_dex", "one_agg_put_dex",
    "net_dex", "net_call_dex", "net_put_dex", "one_net_dex", "one_net_call_dex", "one_net_put_dex",
    "z_mlgamma", "z_msgamma", "o_mlgamma", "o_msgamma", "zero_mcall", "zero_mput", "one_mcall", "one_mput",
    "zcvr", "ocvr", "zgr", "ogr", "zvanna", "ovanna", "zcharm", "ocharm"};
// Order-flow keys that are prices: never scaled.
inline constexpr std::array<std::string_view, 8> OF_PRICE_FIELDS = {
    "z_mlgamma", "z_msgamma", "o_mlgamma", "o_msgamma", "zero_mcall", "zero_mput", "one_mcall", "one_mput"};

// A body of the wrong shape (not an object, a row list that is null or no list).
class GexMapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A finite JSON number that is not a boolean, as a double; none for anything else (nullptr: the
// key is missing).
std::optional<double> gex_num(const GexJson* value);
inline std::optional<double> gex_num(const GexJson& value) { return gex_num(&value); }
// The member `key` of an object body read through gex_num.
std::optional<double> gex_num_at_key(const GexJson& body, std::string_view key);
// Position i of a row: gex_num of that element when the row is an array longer than i.
std::optional<double> gex_at(const GexJson& row, std::size_t i);

namespace detail {
// Logs an optional response that could not be mapped: WARNING the first time per label for the
// life of the process, DEBUG afterwards.
void note_unmapped_response(std::string_view response, std::string_view error);
// Forgets the labels already warned about (tests).
void reset_warned_responses();
}  // namespace detail

// Runs fn(args...) and returns its result; none, logged under `response`, when it throws.
template <class Fn, class... Args>
auto map_optional(std::string_view response, Fn&& fn, Args&&... args)
    -> std::optional<std::decay_t<std::invoke_result_t<Fn, Args...>>> {
    try {
        return std::forward<Fn>(fn)(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        detail::note_unmapped_response(response, e.what());
    }
    return std::nullopt;
}

struct ClassicMapping {
    StrikeTable table;  // strike, net_gex, net_gex_vol (dollars per 1 %), body order
    Metrics metrics;    // the classic keys: spot, levels, walls, net gamma, regime, max pain
};
// Throws GexMapError for a body of the wrong shape.
ClassicMapping map_classic(const GexJson& classic);

struct StateGexMapping {
    std::unordered_map<double, double> by_strike;  // state GEX in dollars; the later row wins
    StateLevels levels;
};
StateGexMapping map_state_gex(const GexJson& state);

// The table with call_iv / put_iv (NaN where the body has none) from a state gamma body; the
// input table unchanged when the body has no usable row.
StrikeTable merge_state_iv(const StrikeTable& gex_df, const GexJson& state);
// The table with `column` from position 3 of a state greek body (not scaled; 0 for a strike the
// body lacks); the input table unchanged when the body has no usable row.
StrikeTable merge_state_greek(const StrikeTable& gex_df, const GexJson& state, std::string_view column);
// z_mlgamma, z_msgamma, zero_mcall, zero_mput from a state greek body, each only when non-zero.
NumberFields state_greek_levels(const GexJson& state);
// The order-flow record (dollars, prices as received); none when no read key is a number.
std::optional<NumberFields> map_orderflow(const GexJson* orderflow);
// The table completed to the live column set with the contract's defaults.
StrikeTable to_feed_contract(StrikeTable gex_df);

struct GexPackage {
    StrikeTable gex_data;
    Metrics metrics;
};
// The frame's table and metrics from the classic body of its expiry and whichever optional
// bodies arrived (nullptr: not given). A classic body of the wrong shape throws GexMapError; an
// optional body that cannot be mapped only leaves its own part out.
GexPackage build_gex_package(const GexJson& classic, const GexJson* state_gamma = nullptr,
                             const GexJson* state_vanna = nullptr, const GexJson* state_charm = nullptr,
                             const GexJson* state_delta = nullptr, const GexJson* state_gex = nullptr);

// ---- Greek curves and expiry bundles of the other expiries

// The curve of a state greek body: strikes ascending (equal strikes in body order), values as
// received (0 for null), no level, spot 0 when the body gives none.
ExposureCurve map_state_curve(const GexJson& state);
// None when the body is missing, empty or has no usable row.
ExpiryBundlePtr build_expiry_bundle(const GexJson* classic);
ExpiryBundlePtr build_state_expiry_bundle(const GexJson* state);
ExpiryBundlePtr build_greek_expiry_bundle(const GexJson* state_greek, CurveKey curve_key);
ExpiryBundlePtr build_state_gamma_expiry_bundle(const GexJson* state_gamma);

}  // namespace pelko
