/*
 * Decides whether two contracts are the same and fills the contract kinds the client builds
 * locally. The constructors store their text as given, without checks, and leave conId at 0. A
 * freshly built contract is therefore matched by its fields until an id is filled in.
 */
#include "data/providers/ibkr/tws/contract.h"

#include <utility>

namespace pelko::tws {

bool same_contract(const Contract& a, const Contract& b) {
    // Two non-zero ids settle it and all text is ignored; if either is 0, the fields decide. The
    // relation is not transitive: a contract without an id can match both id 5 and id 7, which
    // differ from each other.
    if (a.conId != 0 && b.conId != 0) return a.conId == b.conId;
    // Every comparison is exact, so "202506" does not match "20250620". primaryExchange and
    // includeExpired are left out.
    return a.secType == b.secType && a.symbol == b.symbol &&
           a.lastTradeDateOrContractMonth == b.lastTradeDateOrContractMonth && a.strike == b.strike &&
           a.right == b.right && a.exchange == b.exchange && a.currency == b.currency &&
           a.multiplier == b.multiplier && a.tradingClass == b.tradingClass && a.localSymbol == b.localSymbol;
}

Index::Index(std::string symbol_, std::string exchange_, std::string currency_) {
    // Inherited fields cannot appear in this constructor's initialiser list, so they are assigned
    // here.
    secType = "IND";
    symbol = std::move(symbol_);
    exchange = std::move(exchange_);
    currency = std::move(currency_);
}

Stock::Stock(std::string symbol_, std::string exchange_, std::string currency_) {
    secType = "STK";
    symbol = std::move(symbol_);
    exchange = std::move(exchange_);
    currency = std::move(currency_);
}

Future::Future(std::string symbol_, std::string month, std::string exchange_, std::string currency_,
               std::string multiplier_) {
    secType = "FUT";
    symbol = std::move(symbol_);
    lastTradeDateOrContractMonth = std::move(month);
    exchange = std::move(exchange_);
    currency = std::move(currency_);
    multiplier = std::move(multiplier_);
}

namespace {
// Shared by both option kinds, which differ in sec_type alone.
void fill_option(Contract& c, const char* sec_type, std::string symbol, std::string expiry, double strike,
                 std::string right, std::string exchange, std::string currency, std::string multiplier,
                 std::string trading_class) {
    c.secType = sec_type;
    c.symbol = std::move(symbol);
    c.lastTradeDateOrContractMonth = std::move(expiry);
    c.strike = strike;
    c.right = std::move(right);
    c.exchange = std::move(exchange);
    c.currency = std::move(currency);
    c.multiplier = std::move(multiplier);
    c.tradingClass = std::move(trading_class);
}
}  // namespace

Option::Option(std::string symbol_, std::string expiry, double strike_, std::string right_, std::string exchange_,
               std::string currency_, std::string multiplier_, std::string tradingClass_) {
    fill_option(*this, "OPT", std::move(symbol_), std::move(expiry), strike_, std::move(right_), std::move(exchange_),
                std::move(currency_), std::move(multiplier_), std::move(tradingClass_));
}

FuturesOption::FuturesOption(std::string symbol_, std::string expiry, double strike_, std::string right_,
                             std::string exchange_, std::string currency_, std::string multiplier_,
                             std::string tradingClass_) {
    fill_option(*this, "FOP", std::move(symbol_), std::move(expiry), strike_, std::move(right_), std::move(exchange_),
                std::move(currency_), std::move(multiplier_), std::move(tradingClass_));
}

}  // namespace pelko::tws
