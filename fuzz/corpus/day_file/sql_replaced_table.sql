DROP TABLE strike_greeks;
CREATE TABLE strike_greeks (snapshot_id, strike);
INSERT INTO strike_greeks VALUES (1, 'x'), (1, NULL), (99, 1e308);
