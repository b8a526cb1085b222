#pragma once
// The raw feed of fakes at the factory: every provider a FakeMarketProvider of the asked
// instrument, every connection manager a FakeConnectionManager without a journal, the contract
// registry accepting every instrument. For whole-window scenes and benchmarks that must not leave
// the process. Header-only.

#include <memory>
#include <string_view>

#include "data/providers/factory.h"
#include "fake_connection_manager.h"
#include "support/fake_providers.h"

namespace pelko::test {

inline void register_fake_raw_feed() {
    register_raw_contract_registry([] { return ContractSpecLookup([](std::string_view) { return true; }); });
    register_raw_feed(
        [](const RawFeedArgs& a) { return std::make_shared<FakeMarketProvider>(*a.instrument, false); },
        [](std::shared_ptr<MarketDataProvider>, std::shared_ptr<FuturesDataProvider>) {
            return std::make_shared<FakeConnectionManager>(nullptr);
        });
}

}  // namespace pelko::test
