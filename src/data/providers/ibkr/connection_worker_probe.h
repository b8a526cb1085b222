#pragma once
// Test seams of the broker connection worker: the progress, error and loss reports of its
// sequence, called one at a time as the worker thread would, and the volatility quote it hands on. Only tests include this header; the
// program never calls it.

#include <memory>
#include <string>

#include "data/providers/ibkr/connection_worker.h"

namespace pelko {

struct IBKRConnectionWorkerProbe {
    static void emit_progress(IBKRConnectionWorker& w, int percent, const std::string& message) {
        w._emit_progress(percent, message);
    }
    static void emit_error(IBKRConnectionWorker& w, const std::string& message) { w._emit_error(message); }
    static void on_connect_error(IBKRConnectionWorker& w, int req_id, int error_code, const std::string& error_string,
                                 const tws::Contract* contract) {
        w._on_connect_error(req_id, error_code, error_string, contract);
    }
    static void report_data_lost_during_connect(IBKRConnectionWorker& w) { w._report_data_lost_during_connect(); }
    static std::shared_ptr<QuoteTicker> delivered_vol_quote(const std::shared_ptr<tws::Ticker>& ticker) {
        return IBKRConnectionWorker::_delivered_vol_quote(ticker);
    }
};

}  // namespace pelko
