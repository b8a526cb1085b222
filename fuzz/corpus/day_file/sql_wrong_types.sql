UPDATE snapshots SET spot_price = 'abc', pflip = x'00ff', net_gamma = 1e308 * 10 WHERE id = 1;
UPDATE strike_greeks SET gex_oi = 1e308 * 10, vex = -1e308 * 10;
