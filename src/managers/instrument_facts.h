#pragma once
// The facts of an instrument the charts need: the live instrument's, or those of an outside day
// file being viewed. A plain value, copied into every chart record and every curve job.

#include <optional>
#include <string>

#include "core/instruments.h"

namespace pelko {

// Without a provider every fact is none except the currency symbol ("$").
struct InstrumentFacts {
    std::optional<std::string> index_symbol;
    std::optional<std::string> futures_symbol;  // only when the instrument has futures
    std::optional<double> strike_step;
    std::optional<int> strike_decimals;
    std::optional<int> contract_multiplier;
    std::optional<MarketSession> market_session;
    std::string currency_symbol = "$";

    static InstrumentFacts of(const InstrumentConfig& instrument);
    bool operator==(const InstrumentFacts&) const = default;
};

}  // namespace pelko
