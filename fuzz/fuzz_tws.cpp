// The TWS reply stream as the client reads it: frame splitting over arbitrary chunk borders,
// the handshake answer and its version check, then every frame through the dispatcher (and so
// every decoder), with open lines and waiting requests for the replies to land on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "data/providers/ibkr/tws/codec.h"
#include "data/providers/ibkr/tws/dispatcher.h"
#include "data/providers/ibkr/tws/ticker.h"
#include "data/providers/ibkr/tws/versions.h"
#include "fuzz_support.h"

namespace {

using namespace pelko;
using namespace pelko::tws;

// Request ids the seeds use: lines 1-3, contract details 4, option parameters 5, bars 6.
void open_session(Dispatcher& d) {
    for (int id = 1; id <= 3; ++id) {
        auto ticker = std::make_shared<Ticker>(Index("SPX", "CBOE", "USD"));
        ticker->add_update_handler([](Ticker& t) {
            double sum = 0;
            for (int f = 0; f < static_cast<int>(TickerField::count); ++f) sum += t.get(static_cast<TickerField>(f));
            (void)sum;
            (void)t.modelGreeks();
            (void)t.marketDataType();
        });
        d.add_line(id, std::move(ticker));
    }
    PendingRequest details;
    details.kind = PendingRequest::Kind::contract_details;
    details.contract = Index("SPX", "CBOE", "USD");
    d.add_pending(4, details);
    PendingRequest params;
    params.kind = PendingRequest::Kind::option_params;
    d.add_pending(5, params);
    PendingRequest bars;
    bars.kind = PendingRequest::Kind::historical;
    d.add_pending(6, bars);
    d.add_error_handler([&d](int reqId, int, const std::string&, const Contract*) {
        // A handler that cancels the line it is told about, as the providers do.
        d.remove_line(reqId);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream = pelko::fuzz::as_text(data, size);
    // Chunk borders land anywhere in a frame (byte by byte for some sizes), as recv() cuts them.
    const std::size_t chunk = 1 + (size % 8) * 509;

    Dispatcher dispatcher(0, [] { return UtcTime::from_unix(1'767'970'800); });
    codec::FrameReader reader;
    bool handshake_done = false;
    try {
        for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
            const std::string_view piece = stream.substr(pos, chunk);
            reader.feed(piece.data(), piece.size());
            std::string_view payload;
            while (reader.next(payload)) {
                if (!handshake_done) {
                    const codec::ServerHello hello = codec::decode_server_hello(payload);
                    if (version_refusal(hello.serverVersion)) return 0;  // the client hangs up
                    dispatcher.set_server_version(hello.serverVersion);
                    open_session(dispatcher);
                    handshake_done = true;
                    continue;
                }
                dispatcher.handle(payload);
            }
        }
    } catch (const ProtocolError&) {
        // The client ends the connection on a malformed reply; nothing else may escape.
    }
    for (int id = 4; id <= 6; ++id) {
        if (const PendingRequest* p = dispatcher.pending(id)) {
            for (const auto& bar : p->bars) (void)bar.time;
        }
    }
    dispatcher.reset_session();
    return 0;
}
