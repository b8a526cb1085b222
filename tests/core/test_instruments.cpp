/*
 * Checks the instrument catalogue from its smallest records up to the file that ships with the
 * program. The first tests build records in code and pin their equality, hashes, derived values
 * and text form, which later tests rely on when they compare whole records. The registry tests
 * write a JSON profile into a temporary folder, load it through the constructor and judge the
 * result from two sides: what the registry holds and what it logged. The log capture therefore has
 * to exist before the registry is constructed. The last tests read the shipped catalogue and the
 * shared registry, which is built once per process.
 */
#include "core/instruments.h"

#include <atomic>
#include <cctype>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;
using test::LogCapture;
using test::TempDir;

// Fields are read through const accessors only; nothing hands out a writable reference.
static_assert(!std::is_assignable_v<decltype((std::declval<const MarketSession&>().timezone())), std::string>);
// The object is not const here, so an added non-const overload returning a writable reference
// would be caught too. A getter returning std::string by value would also fail, because assigning
// to a temporary string compiles; the accessor has to return a const reference.
static_assert(!std::is_assignable_v<decltype((std::declval<MarketSession&>().timezone())), std::string>);
// For plain numbers, returning by value passes as well: a temporary double or int cannot be
// assigned to.
static_assert(!std::is_assignable_v<decltype((std::declval<MarketSession&>().trading_hours())), double>);
static_assert(!std::is_assignable_v<decltype((std::declval<OptionsConfig&>().multiplier())), int>);
// Covers the optional as a whole, so that a caller can neither swap the paired contract nor reset
// it to none through the getter.
static_assert(!std::is_assignable_v<decltype((std::declval<InstrumentConfig&>().futures())),
                                    std::optional<FuturesConfig>>);
static_assert(!std::is_assignable_v<decltype((std::declval<InstrumentConfig&>().category())), std::string>);

// Builds a RUT instrument in which only the futures, category and currency vary, so that two
// results differ in nothing but the arguments. It always carries a volatility index, and passing
// std::nullopt gives an instrument without futures.
InstrumentConfig make_instrument(std::optional<FuturesConfig> futures, std::string category = "index",
                                 std::string currency = "USD") {
    return InstrumentConfig("RUT", "Russell", MarketSession{}, IndexConfig("RUT", std::move(currency), "^RUT"),
                            OptionsConfig("RUT", 100, 5.0), std::move(category), std::move(futures),
                            VolatilityIndexConfig("RVX", "^RVX"));
}

// ---------------------------------------------------------------------------------------------
// Records

TEST(InstrumentRecords, DefaultSessionEqualsExplicitDefaultsAndKeysACache) {
    // Every argument of the explicit session repeats a default, so this also pins the default
    // values themselves. Changing one in the class without changing it here breaks the equality.
    const MarketSession defaulted;
    const MarketSession explicit_session("America/New_York", "09:30", "16:00", 6.5, "US", "18:00", std::nullopt);
    EXPECT_EQ(defaulted, explicit_session);
    // Equal sessions must hash equally, or an unordered_map could file the same session under two
    // buckets and miss it on lookup.
    EXPECT_EQ(std::hash<MarketSession>{}(defaulted), std::hash<MarketSession>{}(explicit_session));
    EXPECT_EQ(defaulted.session_start(), "18:00");
    EXPECT_FALSE(defaulted.early_close().has_value());

    // Differs from the default only in the last field, which shows that the early close takes part
    // in equality.
    const MarketSession early("America/New_York", "09:30", "16:00", 6.5, "US", "18:00", "13:00");
    const MarketSession eurex("Europe/Berlin", "09:00", "17:30", 8.5, "EUREX", "01:10");
    EXPECT_NE(defaulted, early);
    EXPECT_NE(defaulted, eurex);

    // Uses the session as a key directly, so it needs both the std::hash specialisation and
    // operator==.
    std::unordered_map<MarketSession, int> cache;
    cache[defaulted] = 1;
    cache[explicit_session] = 2;  // same key
    cache[early] = 3;
    cache[eurex] = 4;
    // Four writes leave three entries: the default and the explicit session share one, and the
    // second write replaced its 1 with 2. The lookup below uses a newly built default session and
    // finds that 2.
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.at(MarketSession{}), 2);
}

TEST(InstrumentRecords, EqualityAndHashCoverEveryRecord) {
    // Two separate builds from the same arguments, so equality has to compare contents and not
    // addresses.
    const InstrumentConfig a = make_instrument(FuturesConfig("RTY"));
    const InstrumentConfig b = make_instrument(FuturesConfig("RTY"));
    const InstrumentConfig no_futures = make_instrument(std::nullopt);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<InstrumentConfig>{}(a), std::hash<InstrumentConfig>{}(b));
    EXPECT_NE(a, no_futures);
    // Both have futures and only the contract's symbol differs, so comparing mere presence would
    // not be enough.
    EXPECT_NE(a, make_instrument(FuturesConfig("ES")));

    EXPECT_EQ(IndexConfig("SPX"), IndexConfig("SPX", "USD", std::nullopt, std::nullopt));
    EXPECT_NE(IndexConfig("SPX"), IndexConfig("SPX", "USD", "^GSPC"));
    EXPECT_EQ(OptionsConfig("SPX", 100, 5.0), OptionsConfig("SPX", 100, 5.0, {0, 1, 2, 3, 4}));
    // The order of the expiration days counts: {4, 0} and {0, 4} name the same days but are
    // different records. Sorting them on construction would break this.
    EXPECT_NE(OptionsConfig("SPX", 100, 5.0, {4, 0}), OptionsConfig("SPX", 100, 5.0, {0, 4}));
    // One side leaves the days out and the other spells out the default 0 to 4. The hash has to
    // see the filled-in list, not how the record was built.
    EXPECT_EQ(std::hash<OptionsConfig>{}(OptionsConfig("SPX", 100, 5.0)),
              std::hash<OptionsConfig>{}(OptionsConfig("SPX", 100, 5.0, {0, 1, 2, 3, 4})));
    EXPECT_NE(VolatilityIndexConfig("VIX"), VolatilityIndexConfig("VIX", "^VIX"));
    EXPECT_EQ(std::hash<FuturesConfig>{}(FuturesConfig("ES")), std::hash<FuturesConfig>{}(FuturesConfig("ES")));

    // A record variable can be rebound to another record; the records themselves do not change.
    InstrumentConfig current = a;
    // Assignment replaces the value held by this variable only. It was copied from the first
    // instrument, which still has its futures afterwards.
    current = no_futures;
    EXPECT_EQ(current, no_futures);
    EXPECT_TRUE(a.has_futures());
}

TEST(InstrumentRecords, StrikeDecimals) {
    // The expected count matches the step written with ten decimal places and its trailing zeros
    // dropped. For example 0.25 becomes 0.2500000000 and leaves 2, while one third becomes
    // 0.3333333333 and keeps all ten, which is the upper limit here.
    const std::vector<std::pair<double, int>> cases = {
        {5.0, 0}, {10.0, 0}, {2.5, 1}, {0.1, 1}, {0.25, 2}, {0.05, 2}, {0.125, 3}, {1.0 / 3.0, 10},
        {0.00000000001, 0},  // rounds to 0.0000000000 at ten places
    };
    for (const auto& [step, decimals] : cases) {
        EXPECT_EQ(OptionsConfig("X", 100, step).strike_decimals(), decimals) << "step " << step;
    }
}

TEST(InstrumentRecords, DerivedFlagsAndCurrencySymbol) {
    // The symbols are given as UTF-8 bytes, so the test does not depend on the encoding of the
    // source file. Codes outside the four mapped ones come back unchanged, and the match is
    // case-sensitive: lower-case usd stays usd.
    const std::vector<std::pair<std::string, std::string>> currencies = {
        {"USD", "$"}, {"EUR", "\xE2\x82\xAC"}, {"GBP", "\xC2\xA3"}, {"JPY", "\xC2\xA5"},
        {"CHF", "CHF"}, {"usd", "usd"}, {"CAD", "CAD"}, {"", ""},
    };
    for (const auto& [code, symbol] : currencies) {
        EXPECT_EQ(make_instrument(std::nullopt, "index", code).currency_symbol(), symbol) << code;
    }

    // Only the exact lower-case word future marks a standalone contract. A capital letter or a
    // plural makes the instrument an ordinary one without any error.
    const std::vector<std::pair<std::string, bool>> categories = {
        {"future", true}, {"Future", false}, {"futures", false}, {"index", false}, {"etf", false}};
    for (const auto& [category, standalone] : categories) {
        EXPECT_EQ(make_instrument(std::nullopt, category).is_standalone_futures(), standalone) << category;
    }

    // The flag asks whether a futures record is present, not what its symbol says.
    EXPECT_TRUE(make_instrument(FuturesConfig("")).has_futures());
    EXPECT_FALSE(make_instrument(std::nullopt).has_futures());
    EXPECT_TRUE(make_instrument(std::nullopt).has_volatility_index());
    EXPECT_FALSE(fallback_instrument().is_standalone_futures());
}

TEST(InstrumentRecords, TextForm) {
    // The part after the slash is the symbol of the paired futures contract. Without one, the text
    // shows an em dash, written below as its three UTF-8 bytes. The member function, the free
    // function and the stream operator are each used once, so the three have to agree on the
    // format.
    EXPECT_EQ(fallback_instrument().to_string(), "InstrumentConfig(SPX: SPX/ES)");
    const std::string without = to_string(make_instrument(std::nullopt));
    EXPECT_EQ(without, "InstrumentConfig(RUT: RUT/\xE2\x80\x94)");
    std::ostringstream out;
    out << make_instrument(FuturesConfig("RTY"));
    EXPECT_EQ(out.str(), "InstrumentConfig(RUT: RUT/RTY)");
}

TEST(InstrumentRecords, FallbackInstrument) {
    // Other tests compare against fallback_instrument() as a whole and would follow any change to
    // it. This one spells out each value, so an accidental change to the fallback shows up here.
    const InstrumentConfig spx = fallback_instrument();
    EXPECT_EQ(spx.id(), "SPX");
    EXPECT_EQ(spx.description(), "S&P 500 Index (Fallback)");
    EXPECT_EQ(spx.category(), "index");
    EXPECT_EQ(spx.market_session(), MarketSession{});
    EXPECT_EQ(spx.index(), IndexConfig("SPX", "USD", "^GSPC", "SPX"));
    EXPECT_EQ(spx.options(), OptionsConfig("SPX", 100, 5.0, {0, 1, 2, 3, 4}));
    EXPECT_EQ(spx.futures(), FuturesConfig("ES"));
    EXPECT_EQ(spx.volatility_index(), VolatilityIndexConfig("VIX", "^VIX"));
}

// ---------------------------------------------------------------------------------------------
// Registry: file-level failures

void expect_fallback_only(const InstrumentRegistry& registry, const LogCapture& log) {
    // Shared check for every load that ends without a usable instrument: the warning was logged,
    // SPX is the only entry and also the default. Call it before clearing the log, since it looks
    // for a line written during construction.
    EXPECT_TRUE(log.contains("[INSTRUMENTS] Loading hardcoded SPX fallback", "WARNING")) << log.dump();
    EXPECT_EQ(registry.list_all(), std::vector<std::string>{"SPX"});
    EXPECT_EQ(registry.default_id(), "SPX");
    EXPECT_EQ(registry.get_default(), fallback_instrument());
}

TEST(InstrumentRegistryLoad, MissingFileLoadsFallback) {
    TempDir dir;
    const auto path = dir / "instrument_profiles.json";
    // Has to come before the registry, because the constructor does the loading and writes the
    // lines checked next.
    LogCapture log;
    const InstrumentRegistry registry(path);
    EXPECT_TRUE(log.contains("[INSTRUMENTS] File not found: " + path.string(), "ERROR")) << log.dump();
    expect_fallback_only(registry, log);

    // Drops the lines of the load, so the warning below can only come from the lookup. An unknown
    // id is not an error for the caller: get answers with the default instrument.
    log.clear();
    EXPECT_EQ(registry.get("RUT"), fallback_instrument());
    EXPECT_TRUE(log.contains("[INSTRUMENTS] Unknown instrument 'RUT', using default", "WARNING"));
}

TEST(InstrumentRegistryLoad, BrokenFilesLoadFallbackWithTheirErrorLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // A valid entry, so that a case using it fails for the fault around it and not for the entry
    // itself.
    const std::string good_entry =
        R"({"index": {"symbol": "RUT"}, "options": {"multiplier": 100, "strike_step": 5}})";
    // The expected text tells three kinds of failure apart: text refused as JSON, a file that
    // cannot be used as a catalogue because of its shape or its bytes, and a readable catalogue
    // that yields no instrument. In each of them the requested default is dropped as well, and SPX
    // takes its place.
    const std::vector<Case> cases = {
        {"empty file", "", "[INSTRUMENTS] Invalid JSON: "},
        {"truncated", R"({"instruments": {)", "[INSTRUMENTS] Invalid JSON: "},
        {"byte-order mark", "\xEF\xBB\xBF{\"instruments\": {\"RUT\": " + good_entry + "}}",
         "[INSTRUMENTS] Invalid JSON: "},
        {"not UTF-8", "{\"default_instrument\": \"SP\xFFX\", \"instruments\": {}}", "[INSTRUMENTS] Load error: "},
        {"top level array", "[]", "[INSTRUMENTS] Load error: "},
        {"instruments array", R"({"instruments": []})", "[INSTRUMENTS] Load error: "},
        {"instruments text", R"({"instruments": "SPX"})", "[INSTRUMENTS] Load error: "},
        {"no instruments", R"({"default_instrument": "RUT"})", "[INSTRUMENTS] No instruments loaded, using fallback"},
        {"empty instruments", R"({"instruments": {}})", "[INSTRUMENTS] No instruments loaded, using fallback"},
        {"every entry invalid", R"({"default_instrument": "RUT", "instruments": {"RUT": {"index": {}}}})",
         "[INSTRUMENTS] No instruments loaded, using fallback"},
        // Nesting past 512 levels is refused while reading, before anything walks it.
        {"nested 100,000 levels in an entry",
         R"({"instruments": {"RUT": {"description": )" + std::string(100000, '[') + std::string(100000, ']') +
             R"(, "index": {"symbol": "RUT"}, "options": {"multiplier": 100, "strike_step": 5}}}})",
         "[INSTRUMENTS] Invalid JSON: nested deeper than 512 levels"},
        {"default nested past the bound",
         R"({"default_instrument": )" + std::string(600, '[') + std::string(600, ']') + R"(, "instruments": {"RUT": )" +
             good_entry + "}}",
         "[INSTRUMENTS] Invalid JSON: nested deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir.write("instrument_profiles.json", c.text);
        LogCapture log;
        const InstrumentRegistry registry(path);
        EXPECT_TRUE(log.contains(c.error, "ERROR")) << log.dump();
        expect_fallback_only(registry, log);
        // The summary line must not appear for a fallback load. The trailing space matters: the
        // lines for single instruments read "Loaded:" with a colon and would not be counted here.
        EXPECT_EQ(log.count("[INSTRUMENTS] Loaded "), 0) << log.dump();
    }
}

TEST(InstrumentRegistryLoad, AFolderInPlaceOfTheFileIsALoadError) {
    TempDir dir;
    // The path exists but cannot be read as a file, so it must end as a load error and not as a
    // missing file. The outcome is the same fallback.
    std::filesystem::create_directories(dir / "instrument_profiles.json");
    LogCapture log;
    const InstrumentRegistry registry(dir / "instrument_profiles.json");
    EXPECT_TRUE(log.contains("[INSTRUMENTS] Load error: ", "ERROR")) << log.dump();
    expect_fallback_only(registry, log);
}

// ---------------------------------------------------------------------------------------------
// Registry: reading entries

Json base_entry() {
    // A small valid entry for the tests to alter. It has no session, category, futures, volatility
    // index or expiration days, so what a test reads for those comes from the defaults or from its
    // own edit. Each call parses a new object, so edits never carry over to another case.
    return Json::parse(R"({
        "description": "Russell 2000",
        "index": {"symbol": "RUT", "yahoo_symbol": "^RUT"},
        "options": {"multiplier": 100, "strike_step": 5}
    })");
}

// One rule for reading an entry: an edit to a valid entry and the outcome it must have. The loop
// runs the check only when no reason is given, so an accepted case has to supply one; calling an
// empty std::function throws.
struct EntryCase {
    const char* name;
    std::function<void(Json&)> edit;
    // Either the reason after "Failed to parse RUT: " (the entry is refused) ...
    std::string reason;
    // ... or a check of the instrument read from it.
    std::function<void(const InstrumentConfig&)> check;
};

TEST(InstrumentRegistryParse, EntryRules) {
    // The reasons name the faulty key in quotes. Null is not treated alike everywhere: it is
    // refused for the session, its open time, the category and the expiration days, but accepted
    // as none for the early close, the Yahoo symbols, the futures and the volatility index.
    const std::vector<EntryCase> cases = {
        {"missing options", [](Json& e) { e.erase("options"); }, "'options'", {}},
        {"missing index", [](Json& e) { e.erase("index"); }, "'index'", {}},
        {"index not an object", [](Json& e) { e["index"] = "RUT"; }, "'index'", {}},
        {"missing index symbol", [](Json& e) { e["index"].erase("symbol"); }, "'symbol'", {}},
        {"missing multiplier", [](Json& e) { e["options"].erase("multiplier"); }, "'multiplier'", {}},
        {"missing strike step", [](Json& e) { e["options"].erase("strike_step"); }, "'strike_step'", {}},
        {"text multiplier", [](Json& e) { e["options"]["multiplier"] = "100"; }, "'multiplier'", {}},
        {"futures as text", [](Json& e) { e["futures"] = "ES"; }, "'futures'", {}},
        {"futures without symbol", [](Json& e) { e["futures"] = Json{{"sym", "ES"}}; }, "'symbol'", {}},
        {"volatility index as list", [](Json& e) { e["volatility_index"] = Json::array({"RVX"}); },
         "'volatility_index'", {}},
        {"null session", [](Json& e) { e["market_session"] = nullptr; }, "'market_session'", {}},
        {"null expiration days", [](Json& e) { e["options"]["expiration_days"] = nullptr; },
         "'expiration_days'", {}},
        {"null session time", [](Json& e) { e["market_session"] = Json{{"open", nullptr}}; }, "'open'", {}},
        {"null category", [](Json& e) { e["category"] = nullptr; }, "'category'", {}},
        // Of several faults the first in reading order is the one reported.
        {"futures fault before index symbol",
         [](Json& e) {
             // The futures key is appended after the index in the entry, yet its fault is the one
             // reported. The order that decides is the order in which the loader reads the
             // members, not their order in the file.
             e["futures"] = "ES";
             e["index"].erase("symbol");
         },
         "'futures'", {}},
        {"session fault before multiplier",
         [](Json& e) {
             // Again the reported fault lies in the member added last, so the session is read
             // before the options.
             e["market_session"] = nullptr;
             e["options"].erase("multiplier");
         },
         "'market_session'", {}},

        {"defaults", [](Json&) {}, "",
         [](const InstrumentConfig& i) {
             EXPECT_EQ(i.id(), "RUT");
             EXPECT_EQ(i.category(), "index");
             EXPECT_EQ(i.index(), IndexConfig("RUT", "USD", "^RUT", std::nullopt));
             EXPECT_EQ(i.options(), OptionsConfig("RUT", 100, 5.0, {0, 1, 2, 3, 4}));
             EXPECT_EQ(i.market_session(), MarketSession{});
             EXPECT_FALSE(i.has_futures());
             EXPECT_FALSE(i.has_volatility_index());
         }},
        {"no description", [](Json& e) { e.erase("description"); }, "",
         [](const InstrumentConfig& i) { EXPECT_EQ(i.description(), ""); }},
        {"empty session object", [](Json& e) { e["market_session"] = Json::object(); }, "",
         [](const InstrumentConfig& i) { EXPECT_EQ(i.market_session(), MarketSession{}); }},
        {"partial session keeps the other defaults",
         [](Json& e) { e["market_session"] = Json{{"open", "01:00"}, {"close", "17:30"}}; }, "",
         [](const InstrumentConfig& i) {
             // The trading hours stay at the default 6.5 although 01:00 to 17:30 spans 16.5 hours.
             // They are not derived from open and close, so a profile that changes the times has
             // to state the hours too.
             EXPECT_EQ(i.market_session(),
                       MarketSession("America/New_York", "01:00", "17:30", 6.5, "US", "18:00", std::nullopt));
         }},
        {"full session",
         [](Json& e) {
             // Each value differs from its default, so a key that was not read, or was read into
             // the wrong field, would break the comparison.
             e["market_session"] = Json{{"timezone", "Europe/Berlin"}, {"open", "09:00"}, {"close", "17:30"},
                                        {"trading_hours", 8.5}, {"holiday_calendar", "EUREX"},
                                        {"session_start", "01:10"}, {"early_close", "14:00"}};
         },
         "",
         [](const InstrumentConfig& i) {
             EXPECT_EQ(i.market_session(),
                       MarketSession("Europe/Berlin", "09:00", "17:30", 8.5, "EUREX", "01:10", "14:00"));
         }},
        {"null early close is none", [](Json& e) { e["market_session"] = Json{{"early_close", nullptr}}; }, "",
         [](const InstrumentConfig& i) { EXPECT_FALSE(i.market_session().early_close().has_value()); }},
        {"values are not checked",
         [](Json& e) { e["market_session"] = Json{{"timezone", "Mars/Olympus"}, {"open", "0930"}}; }, "",
         [](const InstrumentConfig& i) {
             // Neither the unknown zone nor the time without a colon is refused or corrected. Code
             // that uses these texts cannot count on the loader having checked them.
             EXPECT_EQ(i.market_session().timezone(), "Mars/Olympus");
             EXPECT_EQ(i.market_session().open_time(), "0930");
         }},
        {"index symbol wins over options underlying",
         [](Json& e) { e["options"]["underlying_symbol"] = "XYZ"; }, "",
         [](const InstrumentConfig& i) { EXPECT_EQ(i.options().underlying_symbol(), "RUT"); }},
        {"Friday-only expiry", [](Json& e) { e["options"]["expiration_days"] = Json::array({4}); }, "",
         [](const InstrumentConfig& i) { EXPECT_EQ(i.options().expiration_days(), std::vector<int>{4}); }},
        {"expiry order kept", [](Json& e) { e["options"]["expiration_days"] = Json::array({4, 0}); }, "",
         [](const InstrumentConfig& i) { EXPECT_EQ(i.options().expiration_days(), (std::vector<int>{4, 0})); }},
        {"whole float multiplier", [](Json& e) { e["options"]["multiplier"] = 50.0; }, "",
         [](const InstrumentConfig& i) { EXPECT_EQ(i.options().multiplier(), 50); }},
        {"futures and volatility index read",
         [](Json& e) {
             // The exchange key has no counterpart in the record: the result equals a contract
             // built from the symbol alone.
             e["futures"] = Json{{"symbol", "RTY"}, {"exchange", "CME"}};
             e["volatility_index"] = Json{{"symbol", "RVX"}, {"yahoo_symbol", "^RVX"}};
             e["category"] = "etf";
             e["index"]["currency"] = "EUR";
             e["index"]["gexbot_ticker"] = "RUT";
         },
         "",
         [](const InstrumentConfig& i) {
             EXPECT_EQ(i.futures(), FuturesConfig("RTY"));
             EXPECT_EQ(i.volatility_index(), VolatilityIndexConfig("RVX", "^RVX"));
             EXPECT_EQ(i.category(), "etf");
             EXPECT_EQ(i.currency_symbol(), "\xE2\x82\xAC");
             EXPECT_EQ(i.index().gexbot_ticker(), "RUT");
         }},
        {"null optional texts are none",
         [](Json& e) {
             // These two texts are optional, so null means the same as leaving them out, unlike
             // the null category above, which refuses the entry.
             e["index"]["yahoo_symbol"] = nullptr;
             e["volatility_index"] = Json{{"symbol", "RVX"}, {"yahoo_symbol", nullptr}};
         },
         "",
         [](const InstrumentConfig& i) {
             EXPECT_FALSE(i.index().yahoo_symbol().has_value());
             EXPECT_EQ(i.volatility_index(), VolatilityIndexConfig("RVX"));
         }},
    };

    // Every "empty" value of futures / volatility_index means the member is absent.
    const std::vector<Json> empties = {nullptr, false, 0, 0.0, "", Json::array(), Json::object()};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a new entry each time, because the edit below changes it in place.
        Json entry = base_entry();
        c.edit(entry);
        // A good entry after the one under test shows that a refused entry does not stop the load.
        Json file = {{"instruments", {{"RUT", entry}, {"NDX", base_entry()}}}};
        // The copied entry carries RUT as its index symbol; this gives the second instrument its
        // own.
        file["instruments"]["NDX"]["index"]["symbol"] = "NDX";
        TempDir dir;
        LogCapture log;
        const InstrumentRegistry registry(dir.write("instrument_profiles.json", file.dump()));
        if (!c.reason.empty()) {
            EXPECT_TRUE(log.contains("[INSTRUMENTS] Failed to parse RUT: " + c.reason, "ERROR")) << log.dump();
            // The refused entry is missing from the list and the one after it is still there.
            // Since one instrument loaded, the SPX fallback stays out.
            EXPECT_EQ(registry.list_all(), std::vector<std::string>{"NDX"});
        } else {
            EXPECT_EQ(log.count("Failed to parse"), 0) << log.dump();
            // Has to stop the test on failure. For an unknown id, get returns a default
            // instrument, and the check would then judge the wrong one.
            ASSERT_TRUE(registry.contains("RUT"));
            c.check(registry.get("RUT"));
        }
    }

    for (const auto& empty : empties) {
        SCOPED_TRACE(empty.dump());
        Json entry = base_entry();
        // Both members get the same value, since the same rule applies to each: a false, zero or
        // childless value counts as absent, while a non-empty text or list is refused in the cases
        // above.
        entry["futures"] = empty;
        entry["volatility_index"] = empty;
        TempDir dir;
        LogCapture log;
        const InstrumentRegistry registry(
            dir.write("instrument_profiles.json", Json{{"instruments", {{"RUT", entry}}}}.dump()));
        // Guards the two checks below. Had the entry been refused, the registry would hold only
        // the SPX fallback, and get would answer with that instrument, which does have futures.
        ASSERT_TRUE(registry.contains("RUT")) << log.dump();
        EXPECT_FALSE(registry.get("RUT").has_futures());
        EXPECT_FALSE(registry.get("RUT").has_volatility_index());
    }
}

TEST(InstrumentRegistryParse, CatalogueOrderLookupsAndLogLines) {
    TempDir dir;
    // The ordered JSON type keeps keys in the order they are added, so the file lists NDX, RUT and
    // SPX in that order. The extra key belongs to nothing the loader reads and must pass without a
    // complaint.
    Json file = Json::parse(R"({"default_instrument": "SPX", "extra": 1, "instruments": {}})");
    for (const char* id : {"NDX", "RUT", "SPX"}) {
        Json entry = base_entry();
        entry["index"]["symbol"] = id;
        file["instruments"][id] = entry;
    }
    file["instruments"]["NDX"]["futures"] = {{"symbol", "NQ"}};
    // Makes the middle entry invalid, so the test sees that order and count are right when an
    // entry drops out between two good ones.
    file["instruments"]["RUT"]["options"].erase("strike_step");

    LogCapture log;
    const InstrumentRegistry registry(dir.write("instrument_profiles.json", file.dump(2)));
    EXPECT_TRUE(log.contains("[INSTRUMENTS] Loaded: InstrumentConfig(NDX: NDX/NQ)", "DEBUG")) << log.dump();
    EXPECT_TRUE(log.contains("[INSTRUMENTS] Loaded: InstrumentConfig(SPX: SPX/\xE2\x80\x94)", "DEBUG"));
    EXPECT_TRUE(log.contains("[INSTRUMENTS] Failed to parse RUT: 'strike_step'", "ERROR"));
    // The summary counts and names the accepted instruments only: three entries in the file, two
    // loaded.
    EXPECT_TRUE(log.contains("[INSTRUMENTS] Loaded 2 instruments: ['NDX', 'SPX']", "INFO")) << log.dump();
    // No warning is expected at all: a refused entry is logged as an error, and the unknown
    // top-level key is passed over.
    EXPECT_FALSE(log.contains("", "WARNING")) << log.dump();

    std::vector<std::string> ids = registry.list_all();
    EXPECT_EQ(ids, (std::vector<std::string>{"NDX", "SPX"}));
    // The list is the caller's own copy. Adding a third id to it leaves the registry at two
    // instruments.
    ids.push_back("XYZ");
    EXPECT_EQ(registry.size(), 2u);

    std::vector<std::string> iterated;
    for (const InstrumentConfig& instrument : registry) iterated.push_back(instrument.id());
    EXPECT_EQ(iterated, (std::vector<std::string>{"NDX", "SPX"}));

    EXPECT_TRUE(registry.contains("SPX"));
    // Ids are matched with their case, so the lower-case form is unknown. The refused RUT is
    // unknown too, although the file has an entry for it.
    EXPECT_FALSE(registry.contains("spx"));
    EXPECT_FALSE(registry.contains("RUT"));
    EXPECT_EQ(registry.get_default().id(), "SPX");

    log.clear();
    // The returned id alone proves nothing, because SPX is also the default. The warning below
    // shows that the lookup missed and fell back.
    EXPECT_EQ(registry.get("spx").id(), "SPX");
    EXPECT_TRUE(log.contains("[INSTRUMENTS] Unknown instrument 'spx', using default", "WARNING"));
}

TEST(InstrumentRegistryParse, DefaultNamingNoLoadedInstrumentGivesTheFirst) {
    TempDir dir;
    // Both entries keep RUT as their index symbol, yet the ids read below are NDX and SPX: the id
    // comes from the key in the file, not from the symbol.
    Json file = {{"default_instrument", "RUT"}, {"instruments", {{"NDX", base_entry()}, {"SPX", base_entry()}}}};
    LogCapture log;
    const InstrumentRegistry registry(dir.write("instrument_profiles.json", file.dump()));
    // The configured name is kept as written even though no such instrument loaded. It is only
    // resolved on lookup, so a caller must not take default_id as proof that the instrument
    // exists.
    EXPECT_EQ(registry.default_id(), "RUT");
    EXPECT_EQ(registry.get_default().id(), "NDX");
    // Asked a second time on purpose: the fallback to the first instrument is worked out per call
    // and logged per call, which is why two warnings are expected below.
    EXPECT_EQ(registry.get_default().id(), "NDX");
    EXPECT_EQ(log.count("[INSTRUMENTS] Unknown instrument 'RUT', using default"), 2) << log.dump();

    // A default that is not text names no instrument either; the catalogue itself still loads.
    file["default_instrument"] = 5;
    // Removes the two earlier warnings, so the check below sees only what the second registry
    // logs.
    log.clear();
    const InstrumentRegistry numeric(dir.write("numeric.json", file.dump()));
    EXPECT_EQ(numeric.list_all(), (std::vector<std::string>{"NDX", "SPX"}));
    EXPECT_EQ(numeric.get_default().id(), "NDX");
    // The number appears in the message as its text, so the lookup runs with '5' as an id, finds
    // nothing and gives the first instrument again.
    EXPECT_TRUE(log.contains("[INSTRUMENTS] Unknown instrument '5', using default", "WARNING")) << log.dump();
}

// ---------------------------------------------------------------------------------------------
// The shipped catalogue

bool is_time_text(const std::string& text) {
    // The order of the conditions matters. The length check comes before any indexing, and the
    // digit checks before std::stoi, which throws on text without a leading number. The cast is
    // needed because std::isdigit is undefined for negative char values. So "09:30" passes, "9:30"
    // fails on its length and "24:00" on the hour.
    return text.size() == 5 && text[2] == ':' && std::isdigit(static_cast<unsigned char>(text[0])) &&
           std::isdigit(static_cast<unsigned char>(text[1])) && std::isdigit(static_cast<unsigned char>(text[3])) &&
           std::isdigit(static_cast<unsigned char>(text[4])) && std::stoi(text.substr(0, 2)) < 24 &&
           std::stoi(text.substr(3, 2)) < 60;
}

TEST(InstrumentCatalogue, ShippedFileLoadsEveryInstrumentWithoutWarnings) {
    LogCapture log;
    const InstrumentRegistry registry(std::filesystem::path(PELKO_RESOURCE_DIR) / INSTRUMENTS_FILE);
    // The loader skips a bad entry and goes on, so a mistake in the shipped file would only show
    // as a log line. Any line above INFO fails the test and prints its text.
    for (const auto& line : log.lines()) {
        EXPECT_TRUE(line.level == "DEBUG" || line.level == "INFO") << line.level << " " << line.message;
    }
    // The order is part of the expectation, as the registry lists instruments in file order.
    // Adding, removing or moving one in the catalogue means updating this list and the count in
    // the log line below.
    const std::vector<std::string> expected = {"SPX", "RUT", "NDX", "SPY", "QQQ", "IWM", "DIA", "GLD",
                                               "SLV", "ES",  "NQ",  "RTY", "YM",  "CL",  "GC",  "SI"};
    EXPECT_EQ(registry.list_all(), expected);
    EXPECT_EQ(registry.default_id(), "SPX");
    EXPECT_TRUE(log.contains("[INSTRUMENTS] Loaded 16 instruments: ['SPX', 'RUT', 'NDX', 'SPY',", "INFO"));

    // Paired futures and volatility indexes as the catalogue promises them.
    const std::vector<std::tuple<std::string, std::string, std::string>> pairs = {
        {"SPX", "ES", "VIX"}, {"RUT", "RTY", "RVX"}, {"NDX", "NQ", "VXN"}, {"SPY", "ES", "VIX"},
        {"QQQ", "NQ", "VXN"}, {"IWM", "RTY", "RVX"}, {"DIA", "YM", "VXD"}, {"GLD", "GC", "GVZ"},
        {"SLV", "SI", ""},
    };
    for (const auto& [id, futures, vol] : pairs) {
        SCOPED_TRACE(id);
        const InstrumentConfig& instrument = registry.get(id);
        // Stops the whole test if the pair is missing, because the next line reads through the
        // optional, which is undefined when it holds nothing.
        ASSERT_TRUE(instrument.has_futures());
        EXPECT_EQ(instrument.futures()->symbol(), futures);
        // Every paired contract is also offered on its own.
        EXPECT_TRUE(registry.contains(futures));
        EXPECT_EQ(instrument.has_volatility_index(), !vol.empty());
        if (!vol.empty()) {
            EXPECT_EQ(instrument.volatility_index()->symbol(), vol);
            // The Yahoo symbol has to be the plain symbol with a caret in front, for example VIX
            // and ^VIX.
            EXPECT_EQ(instrument.volatility_index()->yahoo_symbol(), "^" + vol);
        }
    }

    const std::set<std::string> categories = {"index", "etf", "future"};
    for (const InstrumentConfig& instrument : registry) {
        SCOPED_TRACE(instrument.id());
        EXPECT_TRUE(categories.count(instrument.category()));
        EXPECT_FALSE(instrument.description().empty());
        // The loader does not require id and index symbol to match, so this is a rule of the
        // shipped catalogue only.
        EXPECT_EQ(instrument.index().symbol(), instrument.id());
        EXPECT_EQ(instrument.index().currency(), "USD");
        EXPECT_TRUE(instrument.index().yahoo_symbol().has_value());
        EXPECT_GT(instrument.options().multiplier(), 0);
        EXPECT_GT(instrument.options().strike_step(), 0.0);
        EXPECT_FALSE(instrument.options().expiration_days().empty());
        // Days run from 0 to 4, with 4 being Friday as in the Friday-only case above, so weekend
        // days are excluded.
        for (int day : instrument.options().expiration_days()) EXPECT_TRUE(day >= 0 && day <= 4) << day;
        const MarketSession& s = instrument.market_session();
        EXPECT_EQ(s.timezone(), "America/New_York");
        EXPECT_EQ(s.holiday_calendar(), "US");
        EXPECT_TRUE(is_time_text(s.open_time()) && is_time_text(s.close_time()) && is_time_text(s.session_start()));
        // Needed before the two lines below, which read the optional's value.
        ASSERT_TRUE(s.early_close().has_value());
        EXPECT_TRUE(is_time_text(*s.early_close()));
        // Compares the times as text. That gives clock order only because both have the fixed form
        // checked above, with leading zeros: "13:00" sorts before "16:00", whereas "9:30" would
        // sort after both.
        EXPECT_LT(*s.early_close(), s.close_time());
        EXPECT_LT(s.open_time(), s.close_time());
        EXPECT_EQ(instrument.is_standalone_futures(), instrument.category() == "future");
        // Standalone contracts have nothing paired beside them.
        if (instrument.is_standalone_futures()) {
            EXPECT_FALSE(instrument.has_futures());
            EXPECT_FALSE(instrument.has_volatility_index());
        }
    }

    EXPECT_EQ(registry.get("SPX").options().multiplier(), 100);
    EXPECT_EQ(registry.get("SPX").index().yahoo_symbol(), "^GSPC");
    EXPECT_EQ(registry.get("ES").options().multiplier(), 50);
    // The session starts at 18:00, later on the clock than the 17:00 close. That is why the loop
    // above compares open with close but never the session start with either.
    EXPECT_EQ(registry.get("ES").market_session().session_start(), "18:00");
    EXPECT_EQ(registry.get("ES").market_session().close_time(), "17:00");
}

TEST(InstrumentCatalogue, GetRegistryIsOneSharedInstanceOfTheShippedCatalogue) {
    const InstrumentRegistry& first = get_registry();
    // Compares addresses, not contents: a second registry loaded from the same file would be equal
    // in data and still fail here.
    EXPECT_EQ(&first, &get_registry());
    EXPECT_TRUE(first.contains("SPX"));
    EXPECT_TRUE(first.contains("ES"));
    EXPECT_EQ(first.default_id(), "SPX");
}

TEST(InstrumentsConcurrency, FirstAccessFromTwoThreadsBuildsOneRegistry) {
    LogCapture log;
    // Each thread writes its own slot, and both are read only after the joins, so the comparison
    // sees two finished calls. The log capture is set up before the threads start, so it can
    // record a load made by either of them.
    std::atomic<const InstrumentRegistry*> seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = &get_registry(); });
    std::thread b([&] { seen[1] = &get_registry(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0].load(), seen[1].load());
    // Run alone (as CTest runs it) the catalogue is read exactly once; after an earlier test in the
    // same process it is not read again.
    EXPECT_LE(log.count("[INSTRUMENTS] Loaded 16 instruments"), 1) << log.dump();
}

}  // namespace
}  // namespace pelko
