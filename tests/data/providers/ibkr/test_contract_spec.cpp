/*
 * Checks how IBKR contract specs are read from JSON, as a whole file through IbkrContractRegistry
 * and as one entry through _parse_spec. A fault in the file leaves the registry empty and a fault
 * in one entry drops just that entry; neither leaves the constructor as an exception, so these
 * tests read the outcome from captured log lines. Called directly, _parse_spec throws
 * ContractSpecError instead. The last two tests use the shipped resource files and the
 * process-wide registry, which also decides what the feed factory lists.
 */
#include "data/providers/ibkr/contract_spec.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/instruments.h"
#include "data/providers/factory.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "core/resource_path.h"

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;

// A complete, valid entry; cases start from it and break one thing.
Json full_entry() {
    return Json::parse(R"({
      "index": {"exchange": "CBOE"},
      "options": {"trading_class": "SPXW", "subscription_range": 150, "oi_range": 300},
      "futures": {"exchange": "CME", "currency": "USD", "multiplier": 50,
                  "expiration_months": [3, 6, 9, 12], "rollover_days_before_expiry": 8},
      "volatility_index": {"exchange": "CBOE"}
    })");
}

// The doubled braces hold one pair whose first element is a string, which nlohmann turns into an
// object with the single key "contracts" and not into an array.
std::string contracts_file(const Json& contracts) { return Json{{"contracts", contracts}}.dump(); }

TEST(ContractSpec, BrokenFilesGiveAnEmptyRegistryWithOneLine) {
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file at all
        const char* line;
        bool loaded_line;  // the "Loaded 0" line appears
    };
    // Unusable content is an ERROR, but a valid object without "contracts" is a normal load of
    // nothing and logs at INFO.
    for (const auto& c : std::vector<Case>{
             {"missing file", std::nullopt, "[IBKR_CONTRACTS] File not found: ", false},
             {"invalid JSON", std::string("{\"contracts\": {"), "[IBKR_CONTRACTS] Load error: ", false},
             {"top level not an object", std::string("[1, 2]"), "[IBKR_CONTRACTS] Load error: ", false},
             {"contracts not an object", std::string(R"({"contracts": [1]})"), "[IBKR_CONTRACTS] Load error: ", false},
             {"no contracts key", std::string(R"({"version": 2})"), "[IBKR_CONTRACTS] Loaded 0 contract specs", true},
         }) {
        // A new directory for each case keeps the missing-file case free of a contracts.json
        // written by another.
        test::TempDir tmp;
        const auto path = tmp / "contracts.json";
        if (c.text) tmp.write("contracts.json", *c.text);
        // The capture has to start before the registry is built, since the line under test may
        // come from the constructor.
        test::LogCapture log;
        IbkrContractRegistry registry(path);
        EXPECT_EQ(registry.size(), 0u) << c.name;
        // True even after a failed load: the flag says that loading was attempted, not that it
        // found anything.
        EXPECT_TRUE(registry.initialized()) << c.name;
        EXPECT_FALSE(registry.contains("SPX")) << c.name;
        EXPECT_EQ(registry.get("SPX"), nullptr) << c.name;
        // Counted after size(), contains() and get() have run, so a lookup that retried the load
        // would show up here as a second line.
        EXPECT_EQ(log.lines().size(), 1u) << c.name << "\n" << log.dump();
        EXPECT_TRUE(log.contains(c.line, c.loaded_line ? "INFO" : "ERROR")) << c.name << "\n" << log.dump();
        if (!c.text) {
            EXPECT_TRUE(log.contains(path.string())) << log.dump();
        }
        // Asking again reads nothing and logs nothing.
        log.clear();
        EXPECT_FALSE(registry.contains("SPX"));
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(ContractSpec, ABadEntryLeavesOnlyThatInstrumentOut) {
    Json no_options = full_entry();
    no_options.erase("options");
    test::TempDir tmp;
    // The broken entry stands between two good ones, so NDX is present only if parsing goes on
    // after the failure.
    auto path = tmp.write("contracts.json", contracts_file({{"SPX", full_entry()}, {"RUT", no_options}, {"NDX", full_entry()}}));
    test::LogCapture log;
    IbkrContractRegistry registry(path);
    // The ids come in file order; sorted order would put NDX first.
    EXPECT_EQ(registry.ids(), (std::vector<std::string>{"SPX", "NDX"}));
    EXPECT_TRUE(log.contains("[IBKR_CONTRACTS] Failed to parse RUT: missing key 'options'", "ERROR")) << log.dump();
    EXPECT_TRUE(log.contains("[IBKR_CONTRACTS] Loaded 2 contract specs", "INFO")) << log.dump();
    // The same spec object on every lookup.
    EXPECT_EQ(registry.get("SPX").get(), registry.get("SPX").get());
    EXPECT_FALSE(registry.contains("RUT"));
}

TEST(ContractSpec, MissingOptionalKeysTakeTheirDefaults) {
    // "delayed_minutes" is given as an explicit null, which counts as missing and yields the
    // default 15. Unknown keys appear at the top level and inside two sections, to show that none
    // of them causes a rejection.
    Json entry = Json::parse(R"({
      "index": {"exchange": "CBOE", "delayed_minutes": null, "comment": "unknown keys are ignored"},
      "options": {"trading_class": "SPXW", "subscription_range": 150.5, "oi_range": 300},
      "futures": {"exchange": "CME", "multiplier": 50, "expiration_months": [3, 6, 9, 12],
                  "rollover_days_before_expiry": 8, "extra": [1, 2]},
      "notes": "ignored"
    })");
    const IbkrContractSpec spec = _parse_spec(entry);
    EXPECT_EQ(spec.index, (IbkrIndexContract{"CBOE", "IND", std::nullopt, std::nullopt, 8, "third_friday", 15}));
    // The fraction in 150.5 survives, the whole number 300 is accepted as a floating-point range,
    // and the options exchange falls back to SMART.
    EXPECT_EQ(spec.options, (IbkrOptionsContract{"SPXW", 150.5, 300.0, "SMART"}));
    ASSERT_TRUE(spec.futures);
    EXPECT_EQ(*spec.futures, (IbkrFuturesContract{"CME", "USD", 50, {3, 6, 9, 12}, 8}));
    EXPECT_FALSE(spec.volatility_index);

    // An index that is itself a future carries its own multiplier, months and rollover days. Each
    // value differs from its default, so a key that was ignored would be noticed.
    Json fut_index = Json::parse(R"({"exchange": "NYMEX", "sec_type": "FUT", "multiplier": 1000,
      "expiration_months": [1, 2, 3], "rollover_days_before_expiry": 2, "expiry_rule": "biz_days_before_25th",
      "delayed_minutes": 10})");
    entry["index"] = fut_index;
    EXPECT_EQ(_parse_spec(entry).index,
              (IbkrIndexContract{"NYMEX", "FUT", 1000, std::vector<int>{1, 2, 3}, 2, "biz_days_before_25th", 10}));
}

TEST(ContractSpec, EmptyOptionalSectionsMeanNoPairing) {
    // Three spellings of an absent section. An empty object is accepted only because it is empty:
    // once it holds any key, the required ones are checked, as the "vol index without exchange"
    // case below shows.
    for (const char* empty : {"null", "{}", "missing"}) {
        Json entry = full_entry();
        for (const char* key : {"futures", "volatility_index"}) {
            if (std::string(empty) == "missing")
                entry.erase(key);
            else
                entry[key] = Json::parse(empty);
        }
        const auto spec = _parse_spec(entry);
        EXPECT_FALSE(spec.futures) << empty;
        EXPECT_FALSE(spec.volatility_index) << empty;
    }
}

TEST(ContractSpec, EntriesAreRejectedNamingTheFirstCause) {
    struct Case {
        const char* name;
        const char* pointer;  // JSON pointer into full_entry()
        std::optional<Json> value;  // none: erase the key
        const char* error;
    };
    // A null month list is an error although a null "delayed_minutes" takes its default, so null
    // is not treated alike for all optional keys. In [3, 13] the first month is valid, so the
    // check has to reach the second.
    for (const auto& c : std::vector<Case>{
             {"no index", "/index", std::nullopt, "missing key 'index'"},
             {"index not an object", "/index", Json("CBOE"), "section 'index' must be an object"},
             {"no index exchange", "/index/exchange", std::nullopt, "missing key 'exchange'"},
             {"null month list", "/index/expiration_months", Json(nullptr), "'expiration_months' must be a list"},
             {"number month list", "/index/expiration_months", Json(3), "'expiration_months' must be a list"},
             {"month out of range", "/futures/expiration_months", Json::parse("[3, 13]"), "month numbers 1-12"},
             {"text multiplier", "/futures/multiplier", Json("50"), "'multiplier' must be an integer"},
             {"no trading class", "/options/trading_class", std::nullopt, "missing key 'trading_class'"},
             {"no oi range", "/options/oi_range", std::nullopt, "missing key 'oi_range'"},
             {"text range", "/options/subscription_range", Json("wide"), "'subscription_range' must be a number"},
             {"futures as text", "/futures", Json("ES"), "section 'futures' must be an object"},
             {"futures without rollover days", "/futures/rollover_days_before_expiry", std::nullopt,
              "missing key 'rollover_days_before_expiry'"},
             {"futures without months", "/futures/expiration_months", std::nullopt, "missing key 'expiration_months'"},
             {"vol index without exchange", "/volatility_index", Json::parse(R"({"symbol": "VIX"})"),
              "missing key 'exchange'"},
             {"vol index as a list", "/volatility_index", Json::parse("[1]"),
              "section 'volatility_index' must be an object"},
         }) {
        Json entry = full_entry();
        const Json::json_pointer ptr(c.pointer);
        if (c.value) {
            // Indexing by pointer creates a key that is not there yet; /index/expiration_months is
            // absent from full_entry() and is added this way.
            entry[ptr] = *c.value;
        } else {
            // Erasing goes through the parent object. For "/index" the parent pointer is the root,
            // so the key is removed from the entry itself.
            entry[ptr.parent_pointer()].erase(ptr.back());
        }
        try {
            _parse_spec(entry);
            // ADD_FAILURE records the failure and lets the remaining cases run. An exception of
            // another type is not caught below and fails the test.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ContractSpecError& e) {
            // A substring match, so the message may carry more context around the cause.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(ContractSpec, ShippedFileDescribesEveryCatalogueInstrument) {
    test::LogCapture log;
    IbkrContractRegistry shipped(get_resource_path(CONTRACTS_FILE));
    EXPECT_TRUE(log.contains("Loaded", "INFO")) << log.dump();
    EXPECT_FALSE(log.contains("[IBKR_CONTRACTS]", "ERROR")) << log.dump();
    InstrumentRegistry catalogue(get_resource_path(INSTRUMENTS_FILE));
    // The check runs from the catalogue to the specs; a spec without a catalogue instrument is not
    // looked for.
    for (const auto& inst : catalogue) {
        const auto spec = shipped.get(inst.id());
        // ASSERT and not EXPECT, because the following lines dereference spec.
        ASSERT_NE(spec, nullptr) << inst.id();
        // Paired futures in the catalogue need routing here, and standalone futures their months.
        EXPECT_EQ(spec->futures.has_value(), inst.has_futures()) << inst.id();
        // A standalone future is described by the index section, so its months and multiplier are
        // expected there and not under "futures".
        if (inst.is_standalone_futures()) {
            EXPECT_EQ(spec->index.sec_type, "FUT") << inst.id();
            ASSERT_TRUE(spec->index.expiration_months) << inst.id();
            EXPECT_FALSE(spec->index.expiration_months->empty()) << inst.id();
            EXPECT_TRUE(spec->index.multiplier) << inst.id();
        }
    }
}

TEST(ContractSpec, ProcessRegistryIsOneAndServesTheFactory) {
    const IbkrContractRegistry& a = get_contract_registry();
    const IbkrContractRegistry& b = get_contract_registry();
    // Compares addresses, so two equal but separate registries would fail.
    EXPECT_EQ(&a, &b);
    EXPECT_TRUE(a.contains("SPX"));
    EXPECT_EQ(a.get("SPX").get(), b.get("SPX").get());

    test::TempDir tmp;
    // Both instruments are in the catalogue, but ZZZ has no contract spec, so the "ibkr" feed must
    // leave it out.
    InstrumentRegistry catalogue(tmp.write("instruments.json", R"({"default_instrument": "SPX", "instruments": {
      "SPX": {"description": "S&P 500", "market_session": {}, "index": {"symbol": "SPX"},
              "options": {"multiplier": 100, "strike_step": 5}},
      "ZZZ": {"description": "Not routed", "market_session": {}, "index": {"symbol": "ZZZ"},
              "options": {"multiplier": 100, "strike_step": 1}}}})"));
    register_contract_registry_with_factory();
    std::vector<std::string> listed;
    for (const auto& inst : list_instruments_for_feed(catalogue, "ibkr")) listed.push_back(inst.id());
    // Registrations are held outside this test, so they are cleared here to keep them from
    // reaching later tests in the process.
    clear_feed_registrations();
    EXPECT_EQ(listed, std::vector<std::string>{"SPX"});
}

}  // namespace
}  // namespace pelko
