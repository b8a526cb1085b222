/*
 * Copies the facts charts need out of an instrument's configuration into a plain value.
 */
#include "managers/instrument_facts.h"

namespace pelko {

InstrumentFacts InstrumentFacts::of(const InstrumentConfig& instrument) {
    InstrumentFacts f;
    f.index_symbol = instrument.index().symbol();
    // futures() is dereferenced only after has_futures(); otherwise the symbol stays none.
    if (instrument.has_futures()) f.futures_symbol = instrument.futures()->symbol();
    f.strike_step = instrument.options().strike_step();
    f.strike_decimals = instrument.options().strike_decimals();
    f.contract_multiplier = instrument.options().multiplier();
    f.market_session = instrument.market_session();
    f.currency_symbol = instrument.currency_symbol();
    return f;
}

}  // namespace pelko
