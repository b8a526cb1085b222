DELETE FROM meta;
INSERT INTO meta (id, ticker, data_provider) VALUES (1, '../../x', 'gexbot');
