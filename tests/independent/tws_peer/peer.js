// Drives the @stoqey/ib client (written by others, not by us) against our FakeTws, and checks that
// it received exactly what the fixture told FakeTws to send. Usage: node peer.js <port> <session.json>
'use strict';
const fs = require('fs');
const { IBApi, EventName } = require('@stoqey/ib');

const port = Number(process.argv[2]);
const session = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const problems = [];
const check = (what, got, want) => {
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    problems.push(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  }
};

const ib = new IBApi({ host: '127.0.0.1', port });
const seen = { details: [], chains: [], ticks: [], daily: [], intraday: [], errors: [], accounts: null, orderId: null };
const done = { details: false, chains: false, daily: false, intraday: false };
const timer = setTimeout(() => finish('timed out'), 20000);

ib.on(EventName.error, (err, code, reqId) => {
  if (code >= 2100 && code < 2200) return;  // farm notices
  seen.errors.push({ code, reqId, text: String(err && err.message ? err.message : err) });
});
ib.on(EventName.nextValidId, (id) => { seen.orderId = id; start(); });
ib.on(EventName.managedAccounts, (a) => { seen.accounts = a; });
ib.on(EventName.contractDetails, (reqId, d) => seen.details.push(d));
ib.on(EventName.contractDetailsEnd, () => { done.details = true; next(); });
ib.on(EventName.securityDefinitionOptionParameter, (reqId, exchange, conId, tradingClass, multiplier, expirations, strikes) =>
  seen.chains.push({ exchange, conId, tradingClass, multiplier: Number(multiplier), expirations, strikes }));
ib.on(EventName.securityDefinitionOptionParameterEnd, () => { done.chains = true; next(); });
ib.on(EventName.tickPrice, (id, type, price) => { seen.ticks.push(['price', type, price]); next(); });
ib.on(EventName.tickSize, (id, type, size) => { seen.ticks.push(['size', type, Number(size)]); next(); });
ib.on(EventName.tickGeneric, (id, type, value) => { seen.ticks.push(['generic', type, value]); next(); });
ib.on(EventName.tickOptionComputation, (id, type, attrib, iv, delta, price, pv, gamma, vega, theta, und) => {
  seen.ticks.push(['option', type, [iv, delta, price, pv, gamma, vega, theta, und]]);
  next();
});
ib.on(EventName.historicalData, (reqId, date, open, high, low, close, volume, count, wap) => {
  const list = reqId === 4 ? seen.daily : seen.intraday;
  if (String(date).startsWith('finished')) {
    if (reqId === 4) done.daily = true; else done.intraday = true;
    next();
    return;
  }
  list.push({ date, open, high, low, close, volume: Number(volume), wap: Number(wap), count });
});

let step = 0;
function start() {
  if (step !== 0) return;
  step = 1;
  ib.reqContractDetails(1, { symbol: 'SPX', secType: 'OPT', lastTradeDateOrContractMonth: '20250117', strike: 5800,
                             right: 'C', exchange: 'SMART', currency: 'USD' });
}
function next() {
  if (step === 1 && done.details) {
    step = 2;
    ib.reqSecDefOptParams(2, 'SPX', '', 'IND', 416904);
  } else if (step === 2 && done.chains) {
    step = 3;
    ib.reqMktData(3, { conId: 1001, symbol: 'SPX', secType: 'OPT', lastTradeDateOrContractMonth: '20250117', strike: 5800,
                         right: 'C', exchange: 'SMART', currency: 'USD' }, '101', false, false);
  } else if (step === 3 && seen.ticks.some((t) => t[0] === 'option')) {
    step = 4;
    ib.cancelMktData(3);
    ib.reqHistoricalData(4, { conId: 416904, symbol: 'SPX', secType: 'IND', exchange: 'CBOE', currency: 'USD' },
                         '', '6 M', '1 day', 'TRADES', 1, 1, false);
  } else if (step === 4 && done.daily) {
    step = 5;
    ib.reqHistoricalData(5, { conId: 416904, symbol: 'SPX', secType: 'IND', exchange: 'CBOE', currency: 'USD' },
                         '', '1 D', '1 min', 'TRADES', 1, 2, false);
  } else if (step === 5 && done.intraday) {
    finish(null);
  }
}

function finish(failure) {
  clearTimeout(timer);
  if (failure) problems.push(failure);
  check('accounts', seen.accounts, 'DU1234567');
  check('errors', seen.errors, []);
  const c = session.contract;
  check('contract details count', seen.details.length, 1);
  const d = seen.details[0] || { contract: {} };
  for (const k of ['conId', 'symbol', 'secType', 'strike', 'right', 'exchange', 'currency', 'localSymbol', 'tradingClass']) {
    check(`contract ${k}`, d.contract[k], c[k]);
  }
  check('contract multiplier', Number(d.contract.multiplier), Number(c.multiplier));
  check('contract timeZoneId', d.timeZoneId, 'US/Eastern');
  check('chains', seen.chains, session.chains.map((x) => ({
    exchange: x.exchange, conId: x.underlyingConId, tradingClass: x.tradingClass, multiplier: Number(x.multiplier),
    expirations: x.expirations, strikes: x.strikes.map(Number) })));
  // This client emits no bid size out of a bid tick (tick type 0 reads as "no size"); the raw wire
  // is checked on the server side instead.
  const want = [];
  for (const t of session.ticks) {
    if (t.kind === 'price') {
      want.push(['price', t.tickType, Number(t.value)]);
      if (t.tickType !== 1) want.push(['size', t.tickType === 2 ? 3 : 5, Number(t.size)]);
    } else if (t.kind === 'option') {
      want.push(['option', t.tickType, t.greeks.map(Number)]);
    } else {
      want.push([t.kind, t.tickType, Number(t.value)]);
    }
  }
  check('ticks', seen.ticks, want);
  const bars = (list, key) => list.map((b) => ({ date: b[key], open: Number(b.open), high: Number(b.high),
    low: Number(b.low), close: Number(b.close), volume: Number(b.volume), wap: Number(b.wap), count: b.count }));
  check('daily bars', seen.daily, bars(session.daily, 'date1'));
  check('intraday bars', seen.intraday, bars(session.intraday, 'date2'));
  ib.disconnect();
  if (problems.length) {
    for (const p of problems) console.log(`MISMATCH ${p}`);
    process.exit(1);
  }
  console.log('peer: all replies matched');
  process.exit(0);
}

ib.connect(7);
