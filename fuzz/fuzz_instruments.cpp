// The instrument catalogue: a registry loading the fuzzer's bytes as instrument_profiles.json,
// then every instrument it kept read back, its session handed to the market clock as the
// program does.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/instruments.h"
#include "fuzz_support.h"
#include "core/market_holidays.h"
#include "core/market_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelko;
    static const auto dir = fuzz::fresh_dir("instruments");
    const auto file = dir / INSTRUMENTS_FILE;
    fuzz::write_file(file, fuzz::as_text(data, size));

    const InstrumentRegistry registry(file);
    if (registry.size() == 0) std::abort();  // never empty: the fallback takes over
    const WallClock clock = [] { return UtcTime::from_unix(1'767'970'800); };  // a Friday, 10:00 New York
    for (const std::string& id : registry.list_all()) {
        const InstrumentConfig& inst = registry.get(id);
        if (inst.id() != id) std::abort();
        (void)inst.to_string();
        (void)inst.currency_symbol();
        (void)inst.options().strike_decimals();
        (void)std::hash<InstrumentConfig>{}(inst);
        try {
            (void)is_market_open({}, inst.market_session(), clock);
            (void)get_market_phase(inst.market_session(), clock);
            (void)trading_day_of({}, inst.market_session(), clock);
        } catch (const MarketTimeError&) {
            // A zone or time the clock refuses is its documented failure.
        }
    }
    (void)registry.get("NO_SUCH_ID");
    (void)registry.get_default();
    return 0;
}
