#pragma once
// The display side's off-thread curve machinery: one curve job in flight per owner on the heavy
// compute pool, requests keyed by what their inputs mean, a single pending slot that the latest
// request takes while a job runs, and a generation number on every job so that a result computed
// for data that a reset has since replaced is dropped on arrival.
//
// A job owns everything it reads: the chain by shared pointer and the facts by value, with its
// own copies of the small calculator objects. After a reset a superseded job may still run while
// the next one starts, and the two must never share calculators. Results come back through a
// JobMailbox that the pipeline closes when it goes away, so closing a session mid-job never
// delivers into a destroyed owner.
//
// What a job computes (the curve bundle, the charm projection) is the owner's `Body`; this unit
// decides only when it runs and where its result lands.
//
// Thread rules: GUI thread only, except the body, which runs on a pool thread with its own
// arguments and nothing else of the pipeline.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QThreadPool>

#include "analytics/chart_strikes.h"
#include "analytics/curve_job.h"
#include "contract/strike_table.h"
#include "core/instruments.h"
#include "managers/compute_pool.h"
#include "core/logger.h"

namespace pelko {

// ---- Keys

// Whole 300-s periods left to expiry: floor(ttm x 31,536,000 / 300).
std::int64_t ttm_bucket(double ttm_years);
// floor(epoch / 60), 0 without an epoch (none or 0).
std::int64_t minute_bucket(std::optional<double> epoch);

struct CurveBundleKey {
    std::size_t rows = 0;
    std::int64_t spot_bucket = 0;
    std::int64_t ttm_bucket = 0;
    bool vanna_bars = false;
    bool operator==(const CurveBundleKey&) const = default;
};
struct CurveProjectionKey {
    std::size_t rows = 0;
    std::int64_t spot_bucket = 0;
    std::int64_t minute = 0;
    std::optional<std::string> expiration;
    bool operator==(const CurveProjectionKey&) const = default;
};
// A cache key of none never equals a built key.

// ---- What a job takes with it

// A job's arguments are the job input itself: the chain, the frame facts and the job's own
// calculator copies (the body may set their time to expiry freely).
using CurveJobArgs = CurveJobInput;

struct CurveRequest {
    std::optional<CurveBundleKey> bundle_key;
    std::optional<CurveProjectionKey> proj_key;
    bool charm_open = true;
    CurveJobArgs args;
};

// The frame facts the two requesters key on.
struct CurveFrame {
    StrikeTablePtr options_data;
    double spot_price = 0.0;
    double ttm = 0.0;                        // years, calendar clock
    std::optional<double> epoch;             // the frame's epoch seconds
    std::optional<std::string> expiration;   // "YYYYMMDD"
    // Ids of the open panels; none counts as every panel open.
    std::optional<std::vector<std::string>> active_panels;
    bool charm_projectable = true;
    double step = 1.0;                       // projection_step of the frame
};

// Some open panel id begins with `family` (always true when the panels are unknown).
bool panel_open(const std::optional<std::vector<std::string>>& active_panels, std::string_view family);
// A per-strike table with a known, non-zero open interest somewhere.
bool charm_proj_ready(const StrikeTable* options_data);

namespace detail {
const Logger& curve_log();
}

// ---- The pipeline

template <class Bundle, class Projection>
class CurvePipeline final {
public:
    struct Payload {
        std::shared_ptr<const Bundle> bundle;          // null: not computed
        std::shared_ptr<const Projection> projection;  // null: not computed
    };
    // The job body: (the job's own arguments, compute_bundle, compute_proj) -> payload.
    using Body = std::function<Payload(CurveJobArgs&, bool, bool)>;
    // Builds a job's arguments; called on the GUI thread only when a request is made.
    using ArgsFactory = std::function<CurveJobArgs()>;

    explicit CurvePipeline(Body body, QThreadPool* pool = nullptr)
        : _body(std::move(body)), _pool(pool), _mailbox(JobMailbox::create()) {}
    ~CurvePipeline() { _mailbox->close(); }
    CurvePipeline(const CurvePipeline&) = delete;
    CurvePipeline& operator=(const CurvePipeline&) = delete;

    // Called with no arguments on the GUI thread once a result has been stored.
    std::function<void()> on_curves_ready;

    // A frame whose greek curves are recomputed from its chain.
    void request_live(const CurveFrame& f, const ArgsFactory& make_args) {
        if (!f.options_data || f.options_data->empty() || f.spot_price == 0.0) return;
        const bool vanna_needed = panel_open(f.active_panels, "exposure");
        const bool charm_open = panel_open(f.active_panels, "heatmap");
        const std::int64_t bucket = spot_bucket_of(f);
        const CurveBundleKey bundle_key{f.options_data->row_count(), bucket, ttm_bucket(f.ttm), vanna_needed};
        const CurveProjectionKey proj_key{f.options_data->row_count(), bucket, minute_bucket(f.epoch), f.expiration};
        const bool need_bundle = bundle_key != _bundle_key;
        const bool need_proj =
            charm_open && f.charm_projectable && charm_proj_ready(f.options_data.get()) && proj_key != _proj_key;
        if (!need_bundle && !need_proj) return;
        CurveJobArgs args = make_args();
        args.vanna_needed = vanna_needed;
        args.charm_open = charm_open;
        request(CurveRequest{bundle_key, need_proj ? std::optional(proj_key) : _proj_key, charm_open, std::move(args)});
    }

    // A frame whose bars come from stored or shipped dishes: only the projection and the profiles
    // are due, never the vanna bars.
    void request_playback(const CurveFrame& f, const ArgsFactory& make_args) {
        if (!f.options_data || f.options_data->empty() || f.spot_price == 0.0) return;
        const bool charm_open = panel_open(f.active_panels, "heatmap");
        const bool vanna_open = panel_open(f.active_panels, "exposure");
        const bool has_oi = charm_proj_ready(f.options_data.get());
        const std::int64_t bucket = spot_bucket_of(f);
        const CurveProjectionKey proj_key{f.options_data->row_count(), bucket, minute_bucket(f.epoch), f.expiration};
        const bool want_proj = charm_open && f.charm_projectable && has_oi && proj_key != _proj_key;
        const CurveBundleKey bundle_key{f.options_data->row_count(), bucket, ttm_bucket(f.ttm), false};
        const bool want_bundle = vanna_open && has_oi && bundle_key != _bundle_key;
        if (!want_proj && !want_bundle) return;
        CurveJobArgs args = make_args();
        args.vanna_needed = false;
        args.charm_open = true;
        request(CurveRequest{want_bundle ? std::optional(bundle_key) : _bundle_key,
                             want_proj ? std::optional(proj_key) : _proj_key, true, std::move(args)});
    }

    // While a job runs the request takes the pending slot (the latest one wins); else it launches.
    void request(CurveRequest r) {
        if (_active) {
            _pending = std::move(r);
        } else {
            _enqueue(std::move(r));
        }
    }

    // Ends the current generation: caches and keys emptied, the guard and the pending request
    // dropped. A job still running is not stopped; its result is dropped when it arrives.
    void reset() {
        _bundle.reset();
        _projection.reset();
        _bundle_key.reset();
        _proj_key.reset();
        ++_gen;
        _active = false;
        _inflight_bundle_key.reset();
        _inflight_proj_key.reset();
        _pending.reset();
    }

    // Empties the shown projection (a live-series reset) and forgets its key, so the next frame
    // asks for it again instead of showing nothing until its key moves.
    void clear_projection() {
        _projection.reset();
        _proj_key.reset();
    }

    // ---- State
    const std::shared_ptr<const Bundle>& bundle() const { return _bundle; }
    const std::shared_ptr<const Projection>& projection() const { return _projection; }
    const std::optional<CurveBundleKey>& bundle_key() const { return _bundle_key; }
    const std::optional<CurveProjectionKey>& proj_key() const { return _proj_key; }
    std::uint64_t generation() const { return _gen; }
    bool job_active() const { return _active; }
    const std::optional<CurveRequest>& pending() const { return _pending; }

private:
    static std::int64_t spot_bucket_of(const CurveFrame& f);

    void _enqueue(CurveRequest r) {
        // Compared now, so a request that waited never recomputes a half that landed meanwhile.
        const bool compute_bundle = r.bundle_key != _bundle_key;
        const bool compute_proj = r.charm_open && r.proj_key != _proj_key;
        if (!compute_bundle && !compute_proj) return;
        _active = true;
        const std::uint64_t gen = ++_gen;
        _inflight_bundle_key = compute_bundle ? r.bundle_key : std::nullopt;
        _inflight_proj_key = compute_proj ? r.proj_key : std::nullopt;
        start_guarded_job<Payload>(
            _pool ? *_pool : heavy_pool(), _mailbox,
            [body = _body, args = std::move(r.args), compute_bundle, compute_proj]() mutable {
                return body(args, compute_bundle, compute_proj);
            },
            [this, gen](Payload p) { _on_ready(gen, std::move(p)); },
            [this, gen](std::string msg) { _on_failed(gen, msg); });
    }

    void _on_ready(std::uint64_t gen, Payload payload) {
        if (gen != _gen) return;  // a reset ended that generation; the guard is the new job's
        _active = false;
        try {
            if (payload.bundle) {
                _bundle = std::move(payload.bundle);
                _bundle_key = _inflight_bundle_key;
            }
            if (payload.projection) {
                // An empty projection is shown but asked for again by the next frame.
                _proj_key = payload.projection->empty() ? std::nullopt : _inflight_proj_key;
                _projection = std::move(payload.projection);
            }
            _launch_pending();
            if (on_curves_ready) on_curves_ready();
        } catch (const std::exception& e) {
            detail::curve_log()->error(std::string("[DATA] Curve result handling failed: ") + e.what());
        }
    }

    void _on_failed(std::uint64_t gen, const std::string& msg) {
        detail::curve_log()->error("[DATA] async curve compute failed: " + msg);
        if (gen != _gen) return;
        _active = false;
        _launch_pending();
    }

    void _launch_pending() {
        if (!_pending) return;
        CurveRequest r = std::move(*_pending);
        _pending.reset();
        _enqueue(std::move(r));
    }

    Body _body;
    QThreadPool* _pool;
    std::shared_ptr<JobMailbox> _mailbox;

    std::shared_ptr<const Bundle> _bundle;
    std::shared_ptr<const Projection> _projection;
    std::optional<CurveBundleKey> _bundle_key;
    std::optional<CurveProjectionKey> _proj_key;
    std::uint64_t _gen = 0;
    bool _active = false;
    std::optional<CurveBundleKey> _inflight_bundle_key;
    std::optional<CurveProjectionKey> _inflight_proj_key;
    std::optional<CurveRequest> _pending;
};

// The same bucket the projection snaps with.
template <class Bundle, class Projection>
std::int64_t CurvePipeline<Bundle, Projection>::spot_bucket_of(const CurveFrame& f) {
    return spot_bucket(f.spot_price, f.step > 0.0 ? f.step : 1.0);
}

}  // namespace pelko
