/*
 * Forwards each call to a member of Session and adds no checks, state or error handling of its
 * own. The accessors return references into the session passed in, so a test can read or set a
 * flag and then call a handler to see how the session reacts. The two instrument lookups and
 * release_coordinator go to static members of Session and need no session object.
 */
#pragma once
// Test access to a session's private objects, state and handlers.

#include "controllers/session.h"

namespace pelko {

struct SessionProbe {
    // ---- the instrument to open on
    static InstrumentConfig remembered_instrument(std::string_view feed) {
        return Session::_remembered_instrument(feed);
    }
    static std::string last_instrument_key(std::string_view feed) { return Session::_last_instrument_key(feed); }

    // ---- objects
    static auto& history(Session& s) { return s.history; }
    // The reference is to the session's own member, not a copy, so it must not outlive the
    // session, and a caller that wants to change the member has to bind it with auto&.
    static auto& ibkr(Session& s) { return s.ibkr; }
    static auto& calculator(Session& s) { return s.calculator; }
    static auto& connection_mgr(Session& s) { return s.connection_mgr; }
    static auto& coordinator(Session& s) { return s.data_coordinator; }
    static auto& history_ctrl(Session& s) { return s.history_ctrl; }
    static auto& data_worker(Session& s) { return s.data_worker; }
    static auto& live_ctrl(Session& s) { return s.live_ctrl; }
    static auto& instrument(Session& s) { return s._instrument; }

    // ---- state
    static auto& is_live_mode(Session& s) { return s._is_live_mode; }
    static auto& has_received_live_data(Session& s) { return s._has_received_live_data; }
    static auto& auto_live_pending(Session& s) { return s._auto_live_pending; }
    static auto& expiry_fetched_live(Session& s) { return s._expiry_fetched_live; }
    static auto& day_open_pending(Session& s) { return s._day_open_pending; }
    static auto& precomputed_wired(Session& s) { return s._precomputed_wired; }
    static auto& prewarm_indices(Session& s) { return s._prewarm_indices; }

    // ---- handlers
    static void setup_callbacks(Session& s) { s._setup_manager_callbacks(); }
    // Takes the coordinator itself because the forwarded function is static and has no session to
    // find it in.
    static void release_coordinator(DataCoordinator& c) { Session::_release_coordinator(c); }
    static bool release_feed(Session& s) { return s._release_feed(); }
    static void on_feed_stale(Session& s, std::optional<UtcTime> since) { s._on_feed_stale(since); }
    static void on_futures_disabled(Session& s) { s._on_futures_disabled(); }
    static bool weekly_gex_in_memory(Session& s) { return s._weekly_gex_in_memory(); }
    static bool expiry_chain_retake_due(Session& s) { return s._expiry_chain_retake_due(); }
    static void live_snapshot(Session& s, const DataPackagePtr& p) { s._on_live_snapshot_ready(p); }
    static void first_live_data(Session& s) { s._on_first_live_data(); }
    // Passes the manager given as the source on unchanged, so a test can choose which one the
    // package appears to come from.
    static void precomputed(Session& s, const DataPackagePtr& p, const FeedConnectionManager* from) {
        s._on_precomputed_snapshot(p, from);
    }
    static void row_recorded(Session& s, std::optional<UtcTime> ts) { s._on_row_recorded(ts); }
    static void curves_ready(Session& s) { s._on_curves_ready(); }
    static void new_trading_day(Session& s, TradingDay d) { s._on_new_trading_day(d); }
    static void prewarm_next(Session& s) { s._prewarm_next_snapshot(); }
};

}  // namespace pelko
