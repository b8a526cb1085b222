--gexbot
UPDATE expiry_levels SET timestamp = '2026-13-45T99:99:99';
UPDATE expiry_strikes SET strike = 'x' || rowid;
