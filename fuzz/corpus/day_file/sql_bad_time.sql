UPDATE snapshots SET timestamp = 'not a time' WHERE id = 2;
