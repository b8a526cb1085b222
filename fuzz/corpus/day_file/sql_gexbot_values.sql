--gexbot
UPDATE snapshots SET of_agg_dex = 'x', state_call_wall = 1e308 * 10;
UPDATE open_interest SET call_oi = -1, put_oi = 'many';
DELETE FROM panel_daily_ohlc;
