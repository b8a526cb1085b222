/*
 * Polls the GexBot service in cycles and turns the answers into a published snapshot and a data
 * package. A cycle runs under _refresh_lock: it picks the endpoints that are due, fetches them
 * together through a pool, lets the classic body decide whether there is a frame, and maps the
 * rest as optional extras. Far-expiry bundles, the futures conversion and the list of unserved
 * endpoints outlive a cycle and follow timers of their own. The getters take short locks and do
 * not wait for a running cycle. Session and epoch counters tell a cycle that a disconnect or a new
 * key came in meanwhile.
 */
#include "data/providers/gexbot/client.h"

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <exception>

#include <date/tz.h>
#include <fmt/format.h>

#include "contract/finite_exposure.h"
#include "data/providers/gexbot/fetch_pool.h"
#include "data/providers/gexbot/rest_client.h"
#include "core/literal.h"
#include "utils/outside_text.h"
#include "utils/text.h"

namespace pelko {

namespace {

constexpr std::string_view TAG = "[GEXBOT]";

// Forwards each call to the shared REST object, so the client depends on the GexBotSource
// interface alone and can be given another source.
class RestSource final : public GexBotSource {
public:
    explicit RestSource(std::shared_ptr<GexBotRest> rest) : _rest(std::move(rest)) {}
    std::optional<GexJson> get(const std::string& path) override { return _rest->get(path); }
    std::optional<int> rejected_status(const std::string& path) const override {
        return _rest->rejected_status_of(path);
    }
    bool not_found(const std::string& path) const override { return _rest->not_found(path); }
    std::optional<GexBotTransferFault> transfer_fault(const std::string& path) const override {
        return _rest->transfer_fault(path);
    }
    bool holding_back() const override { return _rest->holding_back(); }
    bool set_api_key(std::string_view api_key) override { return _rest->set_api_key(api_key); }
    void set_poll_interval(double seconds) override { _rest->set_poll_interval(seconds); }
    void close() override { _rest->close(); }

private:
    std::shared_ptr<GexBotRest> _rest;
};

// locate_zone throws for a name it does not know; that, like an empty name, ends in UTC, so the
// constructor does not fail over a bad time zone.
std::string zone_or_utc(const std::string& name) {
    try {
        if (!name.empty() && date::locate_zone(name) != nullptr) return name;
    } catch (const std::exception&) {
    }
    return "UTC";
}

// The pointer looks into the optional it was given, so it is valid only as long as the cycle's
// responses are.
const GexJson* body_of(const std::optional<GexJson>& r) { return r ? &*r : nullptr; }
bool non_empty(const std::optional<GexJson>& r) { return r && !r->empty(); }

// A conversion value: a finite number (no boolean), or decimal text of one. None for anything
// else; `present` tells absent or null apart from a value that is there but unusable.
struct ConvValue {
    std::optional<double> number;
    bool present = false;  // the key holds something other than null
};
ConvValue conv_value(const GexJson& body, std::string_view key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return {};
    if (const auto n = gex_num(&*it)) return {n, true};
    if (it->is_string()) {
        const std::string_view text = trim_blanks(it->get_ref<const std::string&>());
        double v = 0.0;
        if (!text.empty() && text.front() != '+') {
            // from_chars ignores the locale and stops at the first character it cannot use.
            // Requiring the end of the text refuses "1.5x", which would otherwise pass as 1.5, and
            // isfinite refuses "inf" and "nan".
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(v)) return {v, true};
        }
    }
    // Present but unusable. The futures conversion needs this apart from a missing key: a missing
    // additive counts as 0, a broken one rejects the whole answer.
    return {std::nullopt, true};
}

std::optional<std::string> contract_of(const GexJson& body) {
    const auto it = body.find("future_contract");
    if (it == body.end() || it->is_null()) return std::nullopt;
    // A value that is not text is kept as its JSON form, so a contract sent as the number 123
    // becomes "123". The cap below bounds what the service can make us store.
    std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    if (text.size() > OUTSIDE_TEXT_MAX_CHARS) text.resize(OUTSIDE_TEXT_MAX_CHARS);
    return text;
}

// The names must match the endpoint names in _base, because the cycle looks up the responses by
// them.
const std::pair<std::string_view, CurveKey> GREEKS[] = {
    {"vanna", CurveKey::Vanna}, {"charm", CurveKey::Charm}, {"delta", CurveKey::Delta}};

}  // namespace

std::shared_ptr<GexBotSource> make_rest_source(std::shared_ptr<GexBotRest> rest) {
    return std::make_shared<RestSource>(std::move(rest));
}

// The parameters are moved from, so _tz and the paths read the members instead. Members initialise
// in declaration order, which means _instrument has to be declared before _tz.
GexBotClient::GexBotClient(std::shared_ptr<GexBotSource> source, InstrumentConfig instrument, std::string ticker,
                           std::string expiration, GexBotClientOptions options)
    : _source(std::move(source)),
      _instrument(std::move(instrument)),
      _ticker(std::move(ticker)),
      _exp(std::move(expiration)),
      _tz(zone_or_utc(_instrument.market_session().timezone())),
      _clock(options.clock ? std::move(options.clock) : system_monotonic_clock()),
      _log(get_logger("data.providers.gexbot.client")) {
    const auto path = [this](std::string_view a, std::string_view b) { return gexbot_path({_ticker, a, b}); };
    // Classic must stay first: the cycle asks the source about _base.front() to explain why a
    // classic body is missing. The names are keys for the response lookup and for the availability
    // learning.
    _base = {{"classic", path("classic", _exp)}, {"state_gamma", path("state", "gamma")},
             {"state_gex", path("state", _exp)}, {"vanna", path("state", "vanna")},
             {"charm", path("state", "charm")},  {"delta", path("state", "delta")},
             {"orderflow", path("orderflow", "orderflow")}};
    _next = {{"classic_next", path("classic", "one")},   {"state_next", path("state", "one")},
             {"vanna_next", path("state", "vanna_one")}, {"charm_next", path("state", "charm_one")},
             {"delta_next", path("state", "delta_one")}, {"gamma_next", path("state", "gamma_one")}};
    _full = {{"classic_full", path("classic", "full")}, {"state_full", path("state", "full")}};
}

GexBotClient::~GexBotClient() {
    std::lock_guard lock(_pool_lock);
    if (_pool) _pool->shutdown();
}

// ---- provider surface

bool GexBotClient::is_connected() const {
    std::lock_guard lock(_connected_lock);
    return _connected;
}

// The session number goes up before the pool is shut down, so a cycle still in flight cannot mark
// the client connected again at its end. The source stays open, and the next cycle creates a new
// pool.
void GexBotClient::disconnect() {
    {
        std::lock_guard lock(_connected_lock);
        _connected = false;
        ++_session;
    }
    std::lock_guard lock(_pool_lock);
    if (_pool) _pool->shutdown();
    _pool.reset();
    _pool_size = 0;
}

void GexBotClient::close() {
    {
        std::lock_guard lock(_pool_lock);
        if (_pool) _pool->shutdown();
        _pool.reset();
        _pool_size = 0;
    }
    _source->close();
}

void GexBotClient::set_poll_interval(double seconds) {
    if (_source) _source->set_poll_interval(seconds);
}

// What was learned about unserved endpoints belongs to the old key. Raising the epoch makes a
// cycle that is already running discard its findings, which would otherwise refill the tables just
// cleared.
bool GexBotClient::set_api_key(std::string_view api_key) {
    {
        std::lock_guard lock(_learning_lock);
        _endpoint_fail.clear();
        _unavailable_endpoints.clear();
        ++_learning_epoch;
    }
    return _source->set_api_key(api_key);
}

// The caller shares ownership of an object that is replaced rather than changed, so it stays
// consistent while a later cycle publishes the next one. Code that needs several values of the
// same frame should take one snapshot, since each getter fetches its own.
std::shared_ptr<const GexBotSnapshot> GexBotClient::snapshot() const {
    std::lock_guard lock(_snapshot_lock);
    return _snapshot;
}

std::optional<double> GexBotClient::get_current_spot_price() const {
    const auto s = snapshot();
    return s ? s->spot : std::nullopt;
}

std::optional<UtcTime> GexBotClient::get_data_time() const {
    const auto s = snapshot();
    return s ? std::optional<UtcTime>(s->timestamp) : std::nullopt;
}

// Kept beside the snapshot and not in it, so a new frame does not overwrite it; it merely shares
// the lock.
std::optional<double> GexBotClient::get_previous_close() const {
    std::lock_guard lock(_snapshot_lock);
    return _previous_close;
}

void GexBotClient::set_previous_close(double value) {
    std::lock_guard lock(_snapshot_lock);
    _previous_close = value;
}

StrikeTablePtr GexBotClient::get_current_options_data() {
    const auto s = snapshot();
    return s ? s->gex_data : nullptr;
}

// Returns a copy, and default-constructed metrics before the first frame, so a caller cannot tell
// "no frame yet" from the result type.
Metrics GexBotClient::get_market_metrics() const {
    const auto s = snapshot();
    return s && s->metrics ? *s->metrics : Metrics{};
}

bool GexBotClient::has_subscribed_options() const {
    const auto s = snapshot();
    return s && s->gex_data && !s->gex_data->empty();
}

std::map<std::string, double> GexBotClient::unavailable_endpoints() const {
    std::lock_guard lock(_learning_lock);
    return _unavailable_endpoints;
}

std::size_t GexBotClient::pool_size() const {
    std::lock_guard lock(_pool_lock);
    return _pool ? _pool_size : 0;
}

std::optional<UtcTime> GexBotClient::epoch_to_time(const GexJson* value) {
    const auto seconds = gex_num(value);
    // Values outside the bounds are refused before the multiplication and the cast, since
    // converting an out-of-range double to an integer is undefined. Within them, 1700000000.25
    // seconds becomes 1700000000250000 microseconds.
    if (!seconds || *seconds < EPOCH_FLOOR || *seconds > EPOCH_CEILING) return std::nullopt;
    // nearbyint rounds to even in the default rounding mode.
    return UtcTime{static_cast<std::int64_t>(std::nearbyint(*seconds * 1e6))};
}

// ---- the cycle

DataPackagePtr GexBotClient::refresh() {
    // Held for the whole cycle, so cycles run one after another. The timers, the bundles and the
    // futures conversion have no lock of their own and rely on this one.
    std::lock_guard lock(_refresh_lock);
    return _refresh();
}

DataPackagePtr GexBotClient::_refresh() {
    // Inside the back-off window every request would come back empty without being sent: the
    // cycle is not a failure, and the reason the last one failed still holds.
    if (_source->holding_back()) throw GexBotHeldBack();
    std::uint64_t session = 0;
    {
        std::lock_guard lock(_connected_lock);
        // Read before any request goes out and compared at the end, to detect a disconnect that
        // happened in between.
        session = _session;
    }
    double now = _clock();

    // 1-2. The base paths, then the far expiries when due.
    std::vector<GexBotEndpoint> paths = _base;
    bool ask_next = false, ask_full = false;
    // The two far groups have separate timers and are asked at once when they have no stamp. A
    // first 0DTE cycle thus requests 7 base, 6 next and 2 full paths, 15 in all; another
    // expiration stays at the base paths.
    if (_exp == EXP_0DTE) {
        ask_next = !_last_next_at || now - *_last_next_at >= MULTI_EXP_NEXT_S;
        ask_full = !_last_full_at || now - *_last_full_at >= MULTI_EXP_FULL_S;
        if (ask_next) paths.insert(paths.end(), _next.begin(), _next.end());
        if (ask_full) paths.insert(paths.end(), _full.begin(), _full.end());
    }

    // 3. Endpoints the tier does not serve stay out until their next try is due.
    std::uint64_t learning_epoch = 0;
    {
        std::lock_guard lock(_learning_lock);
        learning_epoch = _learning_epoch;
        if (!_unavailable_endpoints.empty()) {
            now = _clock();
            // Classic cannot be dropped here, because the learning step skips it. An endpoint
            // taken out simply has no response later, which the mapping treats like a failed
            // optional request.
            std::erase_if(paths, [&](const GexBotEndpoint& e) {
                const auto it = _unavailable_endpoints.find(e.name);
                return it != _unavailable_endpoints.end() && now - it->second < ENDPOINT_REPROBE_S;
            });
        }
    }

    // 4. All at once.
    const Responses responses = _fetch_all(paths);
    // Searches by name, not by a fixed index, because the positions in paths shift with what was
    // added and erased above. The static empty optional gives the returned reference something
    // lasting to refer to.
    const auto result_of = [&](std::string_view name) -> const std::optional<GexJson>& {
        static const std::optional<GexJson> none;
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (paths[i].name == name) return responses[i];
        return none;
    };

    // 5. The classic body decides whether there is a snapshot.
    const std::optional<GexJson>& classic = result_of("classic");
    // The reasons are tried from the most specific to the least: rejected key, unknown ticker,
    // transfer fault. Only when none applies does the cycle return null without an explanation.
    if (!classic || !classic->is_object() || classic->empty()) {
        if (const auto status = _source->rejected_status(_base.front().path)) throw GexBotKeyRejected(*status);
        // The service does not know the instrument: said in words, not left to the stale watch.
        if (_source->not_found(_base.front().path)) throw GexBotNotFound(_ticker);
        // No answer at all: why, in words, before the stale watch can only say that nothing came.
        // A sibling that failed first holds the classic request back unsent: its reason is the
        // cycle's.
        for (const GexBotEndpoint& e : paths)
            if (const auto fault = _source->transfer_fault(e.path)) throw GexBotUnanswered(*fault);
        return nullptr;
    }

    // 6. The frame time.
    const auto ts_it = classic->find("timestamp");
    const std::optional<UtcTime> frame_time = epoch_to_time(ts_it == classic->end() ? nullptr : &*ts_it);
    if (!frame_time) {
        // Warns once per streak of bad stamps, so a service that keeps sending them does not fill
        // the log at the polling rate.
        if (!_bad_timestamp_warned) {
            const std::string raw = ts_it == classic->end() ? "None"
                                    : ts_it->is_string()    ? "'" + outside_text(ts_it->get_ref<const std::string&>()) + "'"
                                                            : outside_text(literal(*ts_it));
            _log->warn("{} Classic response without a usable timestamp ({}) - frame skipped", TAG, raw);
            _bad_timestamp_warned = true;
        }
        return nullptr;
    }
    // 7. A usable stamp ends the warned streak.
    _bad_timestamp_warned = false;
    // 8-9. What the tier serves, learned from this cycle's answers; the futures conversion when due.
    _note_endpoint_availability(paths, responses, learning_epoch);
    _maybe_refresh_futures_conversion();

    // 10. Mapping.
    GexPackage mapped = build_gex_package(*classic, body_of(result_of("state_gamma")), body_of(result_of("vanna")),
                                          body_of(result_of("charm")), body_of(result_of("delta")),
                                          body_of(result_of("state_gex")));
    // Orderflow is an extra: when it is missing, unmappable or empty, the metrics keep what
    // build_gex_package gave them and the frame still goes out.
    const auto& orderflow = result_of("orderflow");
    if (const auto of = map_optional("orderflow", [&] { return map_orderflow(body_of(orderflow)); });
        of && *of && !(*of)->empty())
        mapped.metrics.orderflow = **of;
    CurveMap curves;
    for (const auto& [name, key] : GREEKS) {
        const auto& body = result_of(name);
        if (!non_empty(body)) continue;
        if (auto curve = map_optional(std::string(name) + " curve", [&] { return map_state_curve(*body); }))
            curves[key] = std::make_shared<const ExposureCurve>(std::move(*curve));
    }

    // 11. Far-expiry bundles.
    if (ask_next || ask_full) {
        // Work on copies and move them into the members at the end, so an exception halfway leaves
        // bundles, ladders and refreshed keys as they were and matching each other.
        auto bundles = _expiry_bundles;
        auto avail = _available_expiries;
        std::vector<ExpiryBundleKey> refreshed;
        const auto put = [&](const std::string& category, const std::string& key, const ExpiryBundlePtr& b) {
            if (!b) return false;
            bundles[{category, key}] = b;
            refreshed.emplace_back(category, key);
            return true;
        };
        // Looks at all bundles held, not just this cycle's, so a "90d" bundle from an earlier
        // cycle stays on offer when only "next" was due. With "zero" alone there is no choice to
        // offer and the entry is left as it is.
        const auto offer_ladder = [&](const std::string& category) {
            std::vector<std::string> got = {"zero"};
            for (const char* key : {"next", "90d"})
                if (bundles.count({category, key})) got.emplace_back(key);
            if (got.size() > 1) avail[category] = std::move(got);
        };
        // A bundle that overflowed is not kept: it would stay until the next slow refresh and
        // keep every frame refused after the service answers well again. The one before stays.
        const auto bundle_of = [&](std::string_view name, auto&& build) -> ExpiryBundlePtr {
            const auto b = map_optional(name, build, body_of(result_of(name)));
            if (!b || !*b) return nullptr;
            if (!finite_expiry_bundle(**b)) {
                detail::note_unmapped_response(name, "exposure out of range");
                return nullptr;
            }
            return *b;
        };
        put("gex", "next", bundle_of("classic_next", build_expiry_bundle));
        put("gex", "90d", bundle_of("classic_full", build_expiry_bundle));
        offer_ladder("gex");
        put("gex_state", "next", bundle_of("state_next", build_state_expiry_bundle));
        put("gex_state", "90d", bundle_of("state_full", build_state_expiry_bundle));
        offer_ladder("gex_state");
        const std::tuple<const char*, const char*, CurveKey> greek_bundles[] = {
            {"vanna", "vanna_next", CurveKey::Vanna},
            {"charm", "charm_next", CurveKey::Charm},
            {"delta", "delta_next", CurveKey::Delta}};
        for (const auto& [category, name, key] : greek_bundles) {
            // The category doubles as the curve's name, and the lambda copies the curve key
            // because the builder needs it besides the body.
            const auto b = bundle_of(name, [curve = key](const GexJson* body) { return build_greek_expiry_bundle(body, curve); });
            if (put(category, "next", b)) avail[category] = {"zero", "next"};
        }
        if (put("gamma_state", "next", bundle_of("gamma_next", build_state_gamma_expiry_bundle)))
            avail["gamma_state"] = {"zero", "next"};
        _expiry_bundles = std::move(bundles);
        _available_expiries = std::move(avail);
        _refreshed_expiry_keys = std::move(refreshed);
        // Stamped whether or not the bundles arrived, so a failed far request waits for its normal
        // interval. A cycle that ended before this point leaves the stamp alone, and the next one
        // asks again.
        if (ask_next) _last_next_at = now;
        if (ask_full) _last_full_at = now;
    } else {
        // Without this the keys of the last slow refresh would remain, and the stamping below
        // would date old bundles with the new frame time.
        _refreshed_expiry_keys.clear();
    }

    // 12. The snapshot, published whole.
    auto snap = std::make_shared<GexBotSnapshot>();
    snap->gex_data = std::make_shared<const StrikeTable>(std::move(mapped.gex_data));
    // The state levels and the spot must be copied before the metrics are moved into the snapshot
    // below; afterwards their source is in a moved-from state.
    snap->state_levels = mapped.metrics.state_levels;
    snap->spot = mapped.metrics.spot_price.opt();
    snap->metrics = std::make_shared<const Metrics>(std::move(mapped.metrics));
    snap->curves = std::move(curves);
    snap->timestamp = *frame_time;
    // A bundle is dated by the frame that brought it, so in later packages its stamp shows how old
    // it is compared with the package's own timestamp.
    for (const auto& key : _refreshed_expiry_keys) _expiry_stamps[key] = *frame_time;
    {
        std::lock_guard lock(_snapshot_lock);
        _snapshot = snap;
    }
    {
        std::lock_guard lock(_connected_lock);
        // If a disconnect raised the session number during the cycle, the snapshot is still
        // published but the client stays disconnected.
        if (_session == session) _connected = true;
    }
    return _build_data_package(*snap);
}

GexBotClient::Responses GexBotClient::_fetch_all(const std::vector<GexBotEndpoint>& paths) {
    // Shared by the waiting cycle and its tasks. The mutex covers both the results and the
    // countdown, so the cycle cannot see zero before the last body is stored.
    struct Batch {
        std::mutex mutex;
        std::condition_variable done;
        Responses results;
        std::size_t remaining = 0;
    };
    std::shared_ptr<GexBotFetchPool> pool;
    {
        std::lock_guard lock(_pool_lock);
        // The pool only grows: after a cycle with 15 paths, one with 7 uses the same pool. It is
        // replaced when a cycle has more paths than it was made for.
        if (!_pool || paths.size() > _pool_size) {
            if (_pool) _pool->shutdown();
            _pool = GexBotFetchPool::create(paths.size());
            _pool_size = paths.size();
        }
        // The local shared pointer keeps the pool object alive while tasks are submitted, even if
        // a disconnect resets the member.
        pool = _pool;
    }
    auto batch = std::make_shared<Batch>();
    // The results are sized before the first submit, so each task writes to the slot of its own
    // index and the order matches paths whichever answer comes first.
    batch->results.resize(paths.size());
    batch->remaining = paths.size();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The task owns what it touches: a cycle that gives up (closed pool) leaves it safe.
        pool->submit([batch, source = _source, path = paths[i].path, i] {
            std::optional<GexJson> body;
            try {
                body = source->get(path);
            } catch (...) {
                body.reset();  // a source must not throw; one that does yields nothing
            }
            std::lock_guard lock(batch->mutex);
            batch->results[i] = std::move(body);
            if (--batch->remaining == 0) batch->done.notify_all();
        });
    }
    std::unique_lock lock(batch->mutex);
    // The predicate covers tasks that finish before the wait begins, whose notification would
    // otherwise be missed, and also spurious wake-ups. With no paths it returns at once.
    batch->done.wait(lock, [&] { return batch->remaining == 0; });
    return std::move(batch->results);
}

void GexBotClient::_note_endpoint_availability(const std::vector<GexBotEndpoint>& paths, const Responses& responses,
                                               std::uint64_t learning_epoch) {
    const double now = _clock();
    std::vector<std::string> lines;
    {
        std::lock_guard lock(_learning_lock);
        if (_learning_epoch != learning_epoch) return;  // a connect forgot the learning meanwhile
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string& name = paths[i].name;
            if (name == "classic") continue;
            // Any body counts as served, even an empty one; only the lack of a body counts as a
            // failure.
            const bool served = responses[i].has_value();
            if (const auto it = _unavailable_endpoints.find(name); it != _unavailable_endpoints.end()) {
                if (!served) {
                    // A failed retry restarts the full wait, while a single success brings the
                    // endpoint back with no failures on record.
                    it->second = now;
                } else {
                    _unavailable_endpoints.erase(it);
                    lines.push_back(fmt::format("{} '{}' served again \u2014 requesting it", TAG, name));
                }
            } else if (!served) {
                // Counts consecutive failures, this one included, as a success erases the entry.
                // At the threshold the count moves out of this table and a time stamp in the other
                // one takes over.
                const int n = _endpoint_fail[name] + 1;
                if (n >= ENDPOINT_FAIL_THRESHOLD) {
                    _unavailable_endpoints[name] = now;
                    _endpoint_fail.erase(name);
                    lines.push_back(fmt::format(
                        "{} '{}' not available on this tier (no data in {} tries) \u2014 asking again in {} min", TAG,
                        name, n, static_cast<int>(ENDPOINT_REPROBE_S) / 60));
                } else {
                    _endpoint_fail[name] = n;
                }
            } else {
                _endpoint_fail.erase(name);
            }
        }
    }
    // The lines are logged after the lock is released, so writing the log does not hold up
    // set_api_key or unavailable_endpoints.
    for (const auto& line : lines) _log->info("{}", line);
}

void GexBotClient::_maybe_refresh_futures_conversion() {
    if (!_instrument.has_futures()) return;
    const double now = _clock();
    // A conversion already held is renewed at the slower refresh interval; without one the retry
    // interval applies. No stamp at all means the first attempt, which goes out immediately.
    if (_futures_conv_ts) {
        const double age = now - *_futures_conv_ts;
        if (_futures_conv && age < CONV_REFRESH_S) return;
        if (!_futures_conv && age < CONV_RETRY_S) return;
    }
    _futures_conv_ts = now;  // before the request, so a failed attempt waits as well

    const std::string& future = _instrument.futures()->symbol();
    const auto path_for = [&](std::string_view model) {
        return gexbot_path({"futures", "conversion"}, {{"ticker", _ticker}, {"future", future}, {"model", model}});
    };
    std::optional<GexJson> response = _source->get(path_for("multiplicative"));
    ConvValue mult;
    if (response && response->is_object()) mult = conv_value(*response, "multiplier");
    if (!non_empty(response) || !mult.number) {
        _log->info("{} Futures conversion {}->{} unavailable - retrying", TAG, outside_text(_ticker), outside_text(future));
        return;
    }
    // The first answer only chooses the model. A multiplier of exactly 1.0 differs by 0 and so
    // leads to the additive request, whose own multiplier and offset are then used together.
    if (std::abs(*mult.number - 1.0) <= SAME_SCALE_TOL) {
        // The index and its futures are on the same price scale: the additive fit describes them.
        response = _source->get(path_for("additive"));
        mult = response && response->is_object() ? conv_value(*response, "multiplier") : ConvValue{};
    }
    // A multiplier of zero would wipe out the price, so it counts as unusable. Every early return
    // here leaves the previous conversion in place.
    if (!non_empty(response) || !mult.number || *mult.number == 0.0) return;
    const ConvValue additive = conv_value(*response, "additive");
    if (additive.present && !additive.number) return;  // an additive that is no number: no fit either
    FuturesConversion conv{*mult.number, additive.number.value_or(0.0), contract_of(*response)};
    _log->info("{} Futures conversion {}->{} ({}): mult={} additive={:+.2f}", TAG, outside_text(_ticker),
               outside_text(future), conv.contract ? outside_text(*conv.contract) : std::string("None"),
               literal(conv.mult), conv.additive);
    _futures_conv = std::move(conv);
}

// Must run within a cycle, because it reads the bundles, stamps and conversion that _refresh_lock
// protects. These are the client's retained values, so a package carries far expiries even when
// its own cycle did not request any.
DataPackagePtr GexBotClient::_build_data_package(const GexBotSnapshot& snap) const {
    auto p = std::make_shared<DataPackage>();
    p->origin = FrameOrigin::Live;
    p->timestamp = snap.timestamp;
    p->gex_data = snap.gex_data;
    // Both fields share one immutable table, so nothing is duplicated.
    p->options_data = snap.gex_data;
    p->metrics = snap.metrics;
    p->oi_data = OiData{};
    p->oi_expiration = std::nullopt;
    p->futures_conversion = _futures_conv;
    p->provided_curves = snap.curves;
    p->expiry_bundles = _expiry_bundles;
    p->available_expiries = _available_expiries;
    p->expiry_stamps = _expiry_stamps;
    return p;
}

}  // namespace pelko
