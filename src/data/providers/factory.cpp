/*
 * Turns a feed id into the provider, the connection manager or the instrument list that belongs to
 * it. The register functions fill one process-wide set of builders; the create functions resolve
 * the id, copy the matching builder out under a mutex and call it with the lock released.
 * Registration has to come before creation, or the create functions throw FactoryError. Listing is
 * more lenient: an unknown id, or a contract registry that is missing or fails, ends in the whole
 * catalogue.
 */
#include "data/providers/factory.h"

#include <exception>
#include <mutex>

#include "config/config_manager.h"
#include "core/logger.h"

namespace pelko {

namespace {

Logger factory_log() { return get_logger("data.providers.factory"); }

// One mutex guards all five slots. An empty std::function means that nothing is registered there,
// and callers test for that before they call.
struct Registrations {
    std::mutex mutex;
    RawProviderBuilder raw_provider;
    ConnectionManagerBuilder raw_manager;
    PrecomputedProviderBuilder precomputed_provider;
    ConnectionManagerBuilder precomputed_manager;
    std::function<ContractSpecLookup()> contract_registry;
};

// The function-local static is built on first use, and C++ makes that thread-safe, so registration
// works however early in start-up it runs.
Registrations& registrations() {
    static Registrations r;
    return r;
}

// An explicit id wins even when it is unknown; judging it is left to the caller. An empty view
// counts as no id.
std::string resolve_feed(std::optional<std::string_view> feed) {
    if (feed && !feed->empty()) return std::string(*feed);
    return get_active_feed();
}

// For two feeds a and b this gives ('a', 'b'): the separator goes before each entry but the first.
std::string supported_text() {
    std::string s = "(";
    for (std::size_t i = 0; i < SUPPORTED_FEEDS.size(); ++i) {
        if (i) s += ", ";
        s += "'" + std::string(SUPPORTED_FEEDS[i]) + "'";
    }
    return s + ")";
}

[[noreturn]] void unknown_feed(const std::string& feed) {
    throw FactoryError("Unknown data feed '" + feed + "'. Supported: " + supported_text());
}

[[noreturn]] void not_registered(const std::string& feed) {
    throw FactoryError("Data feed '" + feed + "' is not available in this build");
}

// Hands out a copy so that the builder runs without the lock. A slow builder then blocks nobody,
// one that registers feeds itself does not deadlock, and a concurrent clear cannot destroy the
// function while it runs.
template <typename T>
T copy_locked(T Registrations::*member) {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    return r.*member;
}

int ibkr_setting(std::string_view key, int fallback) {
    try {
        return config::IBKR_CONFIG().value<int>(key, fallback);
    } catch (const std::exception&) {
        return fallback;  // no configuration store: the documented default
    }
}

}  // namespace

void register_raw_feed(RawProviderBuilder provider, ConnectionManagerBuilder manager) {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    r.raw_provider = std::move(provider);
    r.raw_manager = std::move(manager);
}

void register_precomputed_feed(PrecomputedProviderBuilder provider, ConnectionManagerBuilder manager) {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    r.precomputed_provider = std::move(provider);
    r.precomputed_manager = std::move(manager);
}

void register_raw_contract_registry(std::function<ContractSpecLookup()> take_registry) {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    r.contract_registry = std::move(take_registry);
}

void clear_feed_registrations() {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    r.raw_provider = nullptr;
    r.raw_manager = nullptr;
    r.precomputed_provider = nullptr;
    r.precomputed_manager = nullptr;
    r.contract_registry = nullptr;
}

std::string get_active_feed() {
    try {
        std::string feed = config::DATA_FEEDS().value<std::string>("active_feed", std::string(FEED_IBKR));
        // The stored id is not compared with SUPPORTED_FEEDS here, so a misspelt one reaches the
        // callers: the create functions throw on it, the listing returns everything.
        return feed.empty() ? std::string(FEED_IBKR) : feed;
    } catch (const std::exception&) {
        return std::string(FEED_IBKR);  // no configuration store yet
    }
}

std::vector<InstrumentConfig> list_instruments_for_feed(std::optional<std::string_view> feed) {
    return list_instruments_for_feed(get_registry(), feed);
}

std::vector<InstrumentConfig> list_instruments_for_feed(const InstrumentRegistry& registry,
                                                        std::optional<std::string_view> feed) {
    const std::string id = resolve_feed(feed);
    std::vector<InstrumentConfig> out;
    if (id == FEED_GEXBOT) {
        for (const auto& inst : registry) {
            const auto& ticker = inst.index().gexbot_ticker();
            if (ticker && !ticker->empty()) out.push_back(inst);
        }
        return out;
    }
    if (id == FEED_IBKR) {
        try {
            auto take = copy_locked(&Registrations::contract_registry);
            if (!take) throw std::runtime_error("no contract registry is registered");
            const ContractSpecLookup has_spec = take();
            // Both the loader and the lookup it returns may be empty. Calling either would throw
            // bad_function_call, so each is tested first to give the log a readable reason.
            if (!has_spec) throw std::runtime_error("no contract registry is registered");
            for (const auto& inst : registry) {
                if (has_spec(inst.id())) out.push_back(inst);
            }
            return out;
        } catch (const std::exception& e) {
            factory_log()->error("[FACTORY] IBKR contract registry unavailable, listing all instruments: {}", e.what());
            // The lookup can throw halfway through the catalogue. Without the clear, instruments
            // already accepted would appear twice once the loop below adds them all.
            out.clear();
        }
    }
    for (const auto& inst : registry) out.push_back(inst);
    return out;
}

std::shared_ptr<MarketDataProvider> create_provider(const InstrumentConfig& instrument,
                                                    std::shared_ptr<TodaysOiSource> history_manager,
                                                    std::optional<std::string_view> feed) {
    const std::string id = resolve_feed(feed);
    auto log = factory_log();
    log->info("[FACTORY] Creating provider for feed '{}'", id);

    if (id == FEED_IBKR) {
        RawFeedArgs args;  // the broker session always runs on this machine (BrokerConfig's host)
        // The struct's own defaults serve as fallbacks, so with nothing configured the port stays
        // 7497 and the client id 5.
        args.broker.port = ibkr_setting("port", args.broker.port);
        args.broker.client_id = ibkr_setting("client_id", args.broker.client_id);
        // A plain pointer without ownership: the caller's instrument must live through the build,
        // and longer if the builder keeps the pointer.
        args.instrument = &instrument;
        args.history_manager = std::move(history_manager);
        auto build = copy_locked(&Registrations::raw_provider);
        if (!build) not_registered(id);
        return build(args);
    }
    if (id == FEED_GEXBOT) {
        PrecomputedFeedArgs args;
        try {
            args.api_key = config::get_gexbot_key();
        } catch (const std::exception&) {
            args.api_key.clear();  // no store: no key, the connect reports it
        }
        const auto& ticker = instrument.index().gexbot_ticker();
        // Tested before the builder is looked up, so an instrument without a ticker gets this
        // message even when the feed is not registered.
        if (!ticker || ticker->empty()) {
            throw FactoryError("Instrument '" + instrument.id() +
                               "' has no gexbot_ticker \u2014 not available on the GexBot feed");
        }
        log->info("[FACTORY] GexBot provider for ticker '{}'", *ticker);
        args.ticker = *ticker;
        args.instrument = &instrument;
        auto build = copy_locked(&Registrations::precomputed_provider);
        if (!build) not_registered(id);
        return build(args);
    }
    unknown_feed(id);
}

std::shared_ptr<FeedConnectionManager> create_connection_manager(std::shared_ptr<MarketDataProvider> provider,
                                                                 std::shared_ptr<FuturesDataProvider> futures_provider,
                                                                 std::optional<std::string_view> feed) {
    const std::string id = resolve_feed(feed);
    ConnectionManagerBuilder build;
    if (id == FEED_IBKR) {
        build = copy_locked(&Registrations::raw_manager);
    } else if (id == FEED_GEXBOT) {
        build = copy_locked(&Registrations::precomputed_manager);
    } else {
        unknown_feed(id);
    }
    // Also reached when a feed was registered with a provider builder but an empty manager
    // builder.
    if (!build) not_registered(id);
    return build(std::move(provider), std::move(futures_provider));
}

}  // namespace pelko
