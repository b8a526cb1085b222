// The data coordinator's instrument facts (which instrument the charts show, following an outside
// day file and back), the data-session token, the resets, the futures side of a live frame and
// the _calculator's open-interest baseline.

#include <algorithm>
#include <charconv>
#include <exception>

#include <fmt/format.h>

#include "data/history_manager.h"
#include "managers/data_coordinator.h"

namespace pelko {

namespace {

Logger& log() { return detail::coordinator_log(); }

bool positive(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0.0; }

}  // namespace

// ---- instrument facts ---------------------------------------------------------------------------

int DataCoordinator::strike_decimals_of(double step) {
    // Six significant digits, no trailing zeros ("%g"): 2.5 -> "2.5", 5.0 -> "5", 1e-05 stays
    // in exponent form and so has no decimals after a point. std::to_chars writes a point in
    // every locale.
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, step, std::chars_format::general, 6);
    if (ec != std::errc()) return 0;
    const char* p = std::find(text, end, '.');
    if (p == end) return 0;
    int n = 0;
    for (++p; p != end && *p >= '0' && *p <= '9'; ++p) ++n;
    return n;
}

void DataCoordinator::update_instrument_info(std::optional<std::string> instrument_id,
                                             std::optional<double> strike_step_override) {
    if (instrument_id && !instrument_id->empty()) {
        const InstrumentRegistry& registry = _registry ? *_registry : get_registry();
        // The registry answers its default for an unknown id: accept only a record of this symbol.
        const InstrumentConfig& record = registry.get(*instrument_id);
        if (record.index().symbol() == *instrument_id) {
            _instrument_info = InstrumentFacts::of(record);
            log()->info(fmt::format("[DATA] Instrument info updated to {} (step={})", *instrument_id,
                                    record.options().strike_step()));
            return;
        }
    }
    if (strike_step_override && std::isfinite(*strike_step_override) && *strike_step_override > 0.0) {
        _instrument_info.strike_step = *strike_step_override;
        _instrument_info.strike_decimals = strike_decimals_of(*strike_step_override);
        log()->info(fmt::format("[DATA] Strike step overridden to {}", *strike_step_override));
    }
}

void DataCoordinator::restore_instrument_info() {
    _instrument_info = _original_instrument_info;
    log()->info("[DATA] Instrument info restored to session config");
}

// ---- token and resets ---------------------------------------------------------------------------

void DataCoordinator::bump_data_session() { ++_data_session_gen; }

void DataCoordinator::clear_panel_cache() {
    bump_data_session();
    // Only view-only state goes: the live daily references that initialize_vrp set stay, so a
    // live row never changes because another file was opened.
    _viewed = ViewedFile{};
    _expiry_surfaces.clear_history();
    _reset_curve_jobs();
    _reset_live_series();
}

void DataCoordinator::_reset_curve_jobs() {
    // A result still in flight is of an older generation and dropped when it lands.
    _curve_pipeline->reset();
}

void DataCoordinator::_reset_live_series() {
    _series.reset();
    _expiry_surfaces.reset_live();
    // The shown projection belonged to the old series; its key goes too, so the next frame asks again.
    _curve_pipeline->clear_projection();
    _chain_nz_peak = 0;
    _frame_complete_state = true;
    _last_frame_usable = false;
}

// ---- futures ------------------------------------------------------------------------------------

IndexToFuturesConverter* DataCoordinator::get_converter(std::optional<std::string> symbol) {
    if (!symbol) symbol = _active_futures_symbol;
    if (!symbol) return nullptr;
    auto it = _futures_converters.find(*symbol);
    return it == _futures_converters.end() ? nullptr : it->second.get();
}

void DataCoordinator::enrich_with_futures(DataPackage& data_package, Metrics& metrics,
                                          std::optional<std::string> symbol) {
    if (!symbol) symbol = _active_futures_symbol;
    IndexToFuturesConverter* converter = get_converter(symbol);
    if (!converter) {
        if (symbol) log()->warn("[DATA] No converter for symbol: " + *symbol);
        return;
    }
    const std::optional<double> futures_price = metrics.futures_price.opt();
    const std::optional<double> index_price = metrics.spot_price.opt();
    std::optional<FuturesTransform> transform;
    std::optional<double> drift;

    const auto& conversion = data_package.futures_conversion;
    if (conversion && conversion->mult != 0.0 && positive(index_price)) {
        // The pre-computed feed publishes its parameters; the first call of the session locks them.
        transform = converter->calibrate_external(conversion->mult, conversion->additive);
        drift = converter->get_current_drift(index_price, std::nullopt, true);
        const double derived = transform->to_display(*index_price);
        if ((!futures_price || *futures_price == 0.0) && derived != 0.0) metrics.futures_price = derived;
    } else if (positive(futures_price) && positive(index_price)) {
        transform = converter->calibrate(index_price, futures_price);
        drift = converter->get_current_drift(index_price, futures_price, true);
    }
    metrics.futures_mult = transform ? Tri<double>(transform->mult) : Tri<double>::null();
    metrics.futures_additive = transform ? Tri<double>(transform->additive) : Tri<double>::null();
    metrics.futures_drift = Tri<double>::from_optional(drift);
}

std::pair<bool, std::string> DataCoordinator::can_use_futures_conversion() const {
    if (!_data_provider) return {false, "Index data not available"};
    if (_data_provider->get_capabilities().has(Capability::ProvidesFuturesConversion))
        return {true, "Feed-provided conversion"};
    if (!_futures_provider) return {false, "Futures provider not available"};
    if (!_futures_provider->is_available()) return {false, "Futures data not available"};
    const std::optional<int> index_type = _data_provider->get_market_data_type();
    const std::optional<int> futures_type = _futures_provider->get_market_data_type();
    if (!index_type) return {false, "Index data mode unknown"};
    if (!futures_type) return {false, "Futures data mode unknown"};
    const bool index_delayed = *index_type >= 3;
    const bool futures_delayed = *futures_type >= 3;
    if (index_delayed && futures_delayed) return {false, "Both index and futures are delayed"};
    if (index_delayed) return {false, "Index data is delayed"};
    if (futures_delayed) return {false, "Futures data is delayed"};
    return {true, "Real-time"};
}

// ---- open-interest baseline ---------------------------------------------------------------------

void DataCoordinator::on_oi_ready() {
    if (!_data_provider || !_data_provider->has_oi_data() || !_calculator) return;
    const OiData oi = _data_provider->get_oi_data();
    if (_calculator->baseline_captured()) {
        // Sides that became known later complete the baseline (replaced whole, never edited).
        _calculator->refresh_baseline_oi(oi);
        return;
    }
    _calculator->capture_baseline_oi(oi);
    if (_history) _history->log_event("oi_ready", fmt::format("strikes={}", oi.size()));
    log()->info("[DATA] Baseline OI captured for synthetic GEX");
}

}  // namespace pelko
